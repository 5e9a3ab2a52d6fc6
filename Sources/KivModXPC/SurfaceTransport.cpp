/*
 * Shares pixel surfaces between processes through named POSIX shared memory. The publishing side
 * creates an object, writes a header before the pixels and records the name; the other side opens
 * the name, checks owner, size and header, and maps the object read-only. A mapping and its name
 * live apart: destroying a surface unmaps the pixels but leaves the name until it is withdrawn or
 * the process exits normally. Names carry the publisher's pid, which lets another process remove
 * what a dead one left behind.
 */
#include "KivModXPC/SurfaceTransport.h"

#include "KivBase/FileDescriptor.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

namespace kiv::modxpc {

namespace {

// Where Linux keeps POSIX shared-memory objects, for listing them.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

// Names this process has created and not yet withdrawn, with the counter for new ones; the mutex
// guards both.
struct Publications {
    std::mutex mutex;
    std::uint64_t counter { 0 };
    std::set<std::string> names;
};

// The first call builds the state and registers the exit handler, once even with several threads.
// A process killed by a signal never runs that handler, and its names stay until unlinkNamesOf or
// sweepDeadPublishers removes them.
Publications& publications()
{
    static auto* state = [] {
        auto* made = new Publications; // lives until exit: the exit handler reads it
        std::atexit([] {
            auto& self = publications();
            std::lock_guard lock(self.mutex);
            for (const auto& name : self.names)
                ::shm_unlink(fmt::format("/{}", name).c_str());
            self.names.clear();
        });
        return made;
    }();
    return *state;
}

// Names travel without the leading slash that shm_open and shm_unlink expect.
std::string objectPath(std::string_view name)
{
    return fmt::format("/{}", name);
}

// Allows just digits and dots after the prefix, so no slash can reach shm_open. It doesn't check
// the fields: "kiv.surface.7" passes here, though publisherOf finds no pid in it.
bool isSurfaceName(std::string_view name)
{
    constexpr std::string_view prefix = KIV_SURFACE_NAME_PREFIX;
    if (name.size() > KIV_SURFACE_NAME_MAX || !name.starts_with(prefix) || name.size() == prefix.size())
        return false;
    for (char c : name.substr(prefix.size())) {
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

std::uint64_t nanosecondsSinceEpoch()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Checks a header against the real size of its object. For 100x50 pixels the stride must be at
// least 400 bytes, and at that stride the object must hold the header plus 20000 bytes. Longer
// rows and larger objects are accepted.
Expected<void> checkHeader(const KivSurfaceHeader& header, std::size_t objectSize, std::string_view name)
{
    if (header.magic != KIV_SURFACE_MAGIC || header.format != KIV_SURFACE_FORMAT_BGRA)
        return fail(fmt::format("surface '{}' is not a Kiv BGRA surface (bad magic or format)", name));
    using surfacetransport::kMaxDimension;
    // Comes before the arithmetic below: with the width capped at 8192, width times 4 cannot
    // overflow 32 bits.
    if (header.width < 1 || header.height < 1 || header.width > kMaxDimension || header.height > kMaxDimension)
        return fail(fmt::format("surface '{}' is {}x{} pixels; sizes from 1 to {} are accepted", name, header.width,
            header.height, kMaxDimension));
    if (header.stride < header.width * 4u)
        return fail(fmt::format("surface '{}' has a row stride of {} bytes, less than its width needs", name, header.stride));
    // Widened before multiplying, because the stride has no upper limit of its own and a 32-bit
    // product could wrap to a small number.
    auto needed = sizeof(KivSurfaceHeader) + std::size_t(header.stride) * header.height;
    if (needed > objectSize)
        return fail(fmt::format("surface '{}' holds {} bytes but its header claims {}; refused", name, objectSize, needed));
    return {};
}

} // namespace

// Takes over the mapping: base must come from mmap with this same length, since release unmaps
// exactly that range.
SharedSurface::SharedSurface(std::string name, void* base, std::size_t length, bool writable)
    : m_name(std::move(name))
    , m_base(base)
    , m_length(length)
    , m_writable(writable)
{
}

SharedSurface::~SharedSurface()
{
    release();
}

// Emptying the source leaves one owner, so the range is unmapped once.
SharedSurface::SharedSurface(SharedSurface&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_base(std::exchange(other.m_base, nullptr))
    , m_length(std::exchange(other.m_length, 0))
    , m_writable(other.m_writable)
{
}

SharedSurface& SharedSurface::operator=(SharedSurface&& other) noexcept
{
    // A self-move would otherwise unmap the pixels it is about to keep.
    if (this != &other) {
        release();
        m_name = std::move(other.m_name);
        m_base = std::exchange(other.m_base, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_writable = other.m_writable;
    }
    return *this;
}

// Clearing the pointer makes a repeated call do nothing.
void SharedSurface::release()
{
    if (m_base)
        ::munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
}

// The caller keeps x and y inside a mapped surface; nothing is checked here. With a stride of 400,
// pixel (3, 2) lies 2 * 400 + 3 * 4 = 812 bytes after the header.
std::uint32_t SharedSurface::pixel(std::int32_t x, std::int32_t y) const
{
    std::uint32_t value = 0;
    std::memcpy(&value, pixels() + std::size_t(y) * std::size_t(stride()) + std::size_t(x) * 4, 4);
    return value;
}

// Does nothing on a looked-up surface. Rows advance by the stride, so padding after the width
// stays untouched.
void SharedSurface::fill(std::uint32_t argb)
{
    auto* rows = mutablePixels();
    if (!rows)
        return;
    for (std::int32_t y = 0; y < height(); ++y) {
        auto* row = rows + std::size_t(y) * std::size_t(stride());
        for (std::int32_t x = 0; x < width(); ++x)
            std::memcpy(row + std::size_t(x) * 4, &argb, 4);
    }
}

namespace surfacetransport {

// The pid separates running processes, the time separates a reused pid from its earlier owner, and
// the counter separates calls that read the same time.
std::string makeName()
{
    auto& state = publications();
    std::lock_guard lock(state.mutex);
    ++state.counter;
    return fmt::format("{}{}.{}.{}", KIV_SURFACE_NAME_PREFIX, ::getpid(), nanosecondsSinceEpoch(), state.counter);
}

Expected<SharedSurface> publish(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
        return fail(fmt::format("cannot make a {}x{} surface; sizes from 1 to {} are accepted", width, height, kMaxDimension));
    auto name = makeName();
    auto stride = std::uint32_t(width) * 4u;
    auto length = sizeof(KivSurfaceHeader) + std::size_t(stride) * std::size_t(height);
    // O_EXCL makes a name already taken an error instead of opening someone's existing object. The
    // descriptor closes on return; the mapping doesn't need it.
    base::FileDescriptor object(::shm_open(objectPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!object.valid())
        return std::unexpected(systemError("shm_open", name));
    {
        // Recorded before the steps that can fail, because withdraw unlinks recorded names only.
        // The block frees the lock first, as withdraw takes the same mutex.
        auto& state = publications();
        std::lock_guard lock(state.mutex);
        state.names.insert(name);
    }
    // A new object is empty; growing it supplies the zeroed pixels.
    if (::ftruncate(object.get(), static_cast<off_t>(length)) != 0) {
        // Built before withdraw, whose system call may overwrite errno.
        auto error = systemError("ftruncate", name);
        withdraw(name);
        return std::unexpected(std::move(error));
    }
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, object.get(), 0);
    if (base == MAP_FAILED) {
        auto error = systemError("mmap", name);
        withdraw(name);
        return std::unexpected(std::move(error));
    }
    KivSurfaceHeader header {};
    header.magic = KIV_SURFACE_MAGIC;
    header.width = std::uint32_t(width);
    header.height = std::uint32_t(height);
    header.stride = stride;
    header.format = KIV_SURFACE_FORMAT_BGRA;
    std::memcpy(base, &header, sizeof header);
    return SharedSurface(std::move(name), base, length, true);
}

Expected<SharedSurface> lookup(std::string_view name)
{
    if (!isSurfaceName(name))
        return fail(fmt::format("'{}' is not a surface name (kiv.surface.<pid>.<ns>.<n>)", name));
    base::FileDescriptor object(::shm_open(objectPath(name).c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!object.valid())
        return fail(fmt::format("no surface is published under '{}' ({})", name, std::strerror(errno)));
    struct stat info {};
    if (::fstat(object.get(), &info) != 0)
        return std::unexpected(systemError("fstat", name));
    if (info.st_uid != ::geteuid())
        return fail(fmt::format("surface '{}' belongs to another user; refused", name));
    auto size = static_cast<std::size_t>(info.st_size);
    if (size < sizeof(KivSurfaceHeader))
        return fail(fmt::format("surface '{}' is {} bytes, shorter than its header; refused", name, size));
    // Read into a private copy, so that the checks and the length to map rest on the same values.
    KivSurfaceHeader header {};
    if (::pread(object.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return std::unexpected(systemError("pread", name));
    if (auto checked = checkHeader(header, size, name); !checked)
        return std::unexpected(checked.error());
    auto length = sizeof(KivSurfaceHeader) + std::size_t(header.stride) * header.height;
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, object.get(), 0);
    if (base == MAP_FAILED)
        return std::unexpected(systemError("mmap", name));
    // The mapping must agree with what was checked: a header rewritten in
    // between is refused too.
    SharedSurface surface(std::string(name), base, length, false);
    KivSurfaceHeader mapped {};
    std::memcpy(&mapped, base, sizeof mapped);
    // The surface already owns the mapping, so this refusal unmaps it.
    if (std::memcmp(&mapped, &header, sizeof mapped) != 0)
        return fail(fmt::format("surface '{}' changed its header while being mapped; refused", name));
    return surface;
}

// A name this process didn't publish, or has already withdrawn, is ignored.
void withdraw(std::string_view name)
{
    auto& state = publications();
    std::lock_guard lock(state.mutex);
    if (state.names.erase(std::string(name)) > 0)
        ::shm_unlink(objectPath(name).c_str());
}

std::optional<int> publisherOf(std::string_view name)
{
    if (!isSurfaceName(name))
        return std::nullopt;
    auto digits = name.substr(std::string_view(KIV_SURFACE_NAME_PREFIX).size());
    int pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The number must end at a dot: "kiv.surface.4120.99.1" gives 4120, while "kiv.surface.4120"
    // gives nothing. A number too large for an int is refused as well.
    if (error != std::errc() || end == digits.data() || end == digits.data() + digits.size() || *end != '.' || pid <= 0)
        return std::nullopt;
    return pid;
}

namespace {

// Walks the shared-memory folder and unlinks this user's surfaces whose pid the predicate picks,
// returning how many went. If the folder can't be opened, the loop is empty and the result is 0.
template <typename Predicate>
std::size_t unlinkOwnNamesWhere(Predicate shouldUnlink)
{
    std::size_t unlinked = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kSharedMemoryFolder, error)) {
        auto name = entry.path().filename().string();
        auto pid = publisherOf(name);
        if (!pid || !shouldUnlink(*pid))
            continue;
        struct stat info {};
        // An entry may vanish between listing and stat; it is skipped like one of another user.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::geteuid())
            continue;
        if (::shm_unlink(objectPath(name).c_str()) == 0)
            ++unlinked;
    }
    return unlinked;
}

} // namespace

// Goes by the folder listing, since the recorded names cover this process alone.
std::size_t unlinkNamesOf(int pid)
{
    return unlinkOwnNamesWhere([pid](int publisher) { return publisher == pid; });
}

std::size_t sweepDeadPublishers()
{
    // Signal 0 delivers nothing and just tests whether the pid exists. Only ESRCH counts as dead:
    // EPERM means a process runs there under another user. A pid since reused by a live process
    // keeps its old names.
    return unlinkOwnNamesWhere([](int publisher) { return ::kill(publisher, 0) != 0 && errno == ESRCH; });
}

} // namespace surfacetransport

} // namespace kiv::modxpc
