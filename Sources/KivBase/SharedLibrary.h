#pragma once

#include "KivBase/Error.h"

#include <string>
#include <utility>

namespace kiv::base {

// One library opened with dlopen, closed when dropped (it stays mapped, so
// what it keeps for the process stays valid). A library that only a
// feature used later needs (speech recognition, a system voice) is opened on
// that first use instead of being linked, so a launch does not map it,
// relocate it and search it for every other library's symbols.
class SharedLibrary {
public:
    // Opens `soname` (with its dependencies) through the loader's usual
    // search; the error names the library and the loader's reason.
    static Expected<SharedLibrary> open(const std::string& soname);

    SharedLibrary(SharedLibrary&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // The function `name` in the library or the libraries it depends on,
    // typed as `Function` (declare it with decltype of the header's own
    // declaration), or nullptr when there is none.
    template <typename Function>
    Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    explicit SharedLibrary(void* handle)
        : m_handle(handle)
    {
    }
    void* address(const char* name) const;

    void* m_handle { nullptr };
};

} // namespace kiv::base
