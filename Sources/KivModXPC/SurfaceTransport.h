#pragma once

#include "KivBase/Error.h"

#include <kiv_module.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Pixels shared between processes by name: a module host publishes a surface
// in POSIX shared memory and sends only its name; the application looks the
// name up and maps the very same pixels read-only. Layout in kiv_module.h.
namespace kiv::modxpc {

// One mapped surface; unmaps itself. A published surface is writable, a
// looked-up one read-only.
class SharedSurface {
public:
    SharedSurface() = default;
    SharedSurface(std::string name, void* base, std::size_t length, bool writable);
    ~SharedSurface();
    SharedSurface(SharedSurface&& other) noexcept;
    SharedSurface& operator=(SharedSurface&& other) noexcept;
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    const std::string& name() const { return m_name; }
    std::int32_t width() const { return static_cast<std::int32_t>(header().width); }
    std::int32_t height() const { return static_cast<std::int32_t>(header().height); }
    std::int32_t stride() const { return static_cast<std::int32_t>(header().stride); }
    const std::uint8_t* pixels() const { return static_cast<const std::uint8_t*>(m_base) + sizeof(KivSurfaceHeader); }
    // Null for a looked-up surface.
    std::uint8_t* mutablePixels() { return m_writable ? static_cast<std::uint8_t*>(m_base) + sizeof(KivSurfaceHeader) : nullptr; }
    // The pixel at (x, y) as 0xAARRGGBB.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;
    void fill(std::uint32_t argb);
    bool isValid() const { return m_base != nullptr; }

private:
    const KivSurfaceHeader& header() const { return *static_cast<const KivSurfaceHeader*>(m_base); }
    void release();

    std::string m_name;
    void* m_base { nullptr };
    std::size_t m_length { 0 };
    bool m_writable { false };
};

namespace surfacetransport {

// Larger frames are refused: no module needs them, and the view would map
// gigabytes on a forged header.
inline constexpr std::int32_t kMaxDimension = 8192;

// A new unique name "kiv.surface.<pid>.<ns>.<n>".
std::string makeName();

// Creates a width × height BGRA surface in shared memory under a new name,
// zero-filled, and keeps the name until the process exits or `withdraw`.
Expected<SharedSurface> publish(std::int32_t width, std::int32_t height);

// Maps the surface published under `name` read-only, after checking that the
// object belongs to this user, carries the magic and is as large as its
// header claims. Errors name the name.
Expected<SharedSurface> lookup(std::string_view name);

// Unlinks a name this process published; mappings stay valid.
void withdraw(std::string_view name);

// Unlinks every surface name of the process `pid` (a host that has ended).
std::size_t unlinkNamesOf(int pid);

// Unlinks the surface names of processes that no longer run, left by a
// crash of an earlier run; the program calls it at start.
std::size_t sweepDeadPublishers();

// The pid in a surface name, when it is one.
std::optional<int> publisherOf(std::string_view name);

} // namespace surfacetransport

} // namespace kiv::modxpc
