#include "KivDesktop/Core/GraphicsDrivers.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

namespace {

// Where every Mesa build keeps its drivers.
constexpr std::string_view kDriverFolder = "/dri/";

int collectDriver(dl_phdr_info* info, std::size_t, void* found)
{
    std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (name.find(kDriverFolder) != std::string_view::npos)
        static_cast<std::vector<std::string>*>(found)->emplace_back(name);
    return 0;
}

} // namespace

void keepGraphicsDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(collectDriver, &drivers);
    // Loaded already, so this only marks each one as never to be unloaded;
    // the reference it takes is never given back on purpose.
    for (const auto& driver : drivers)
        (void)dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace kiv::desktop
