#include "KivBase/SharedLibrary.h"

#include <dlfcn.h>

namespace kiv::base {

Expected<SharedLibrary> SharedLibrary::open(const std::string& soname)
{
    // Local, so its symbols never take the place of another library's. It
    // stays mapped after it is closed: such a library keeps state for the
    // life of the process in its own globals (espeak-ng its voice, say),
    // which would otherwise dangle, and show as leaks of an unknown module.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* reason = ::dlerror();
        return fail("cannot load " + soname + ": " + (reason ? reason : "the loader gave no reason") + "; install the package that holds it");
    }
    return SharedLibrary(handle);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        if (m_handle)
            ::dlclose(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void* SharedLibrary::address(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

} // namespace kiv::base
