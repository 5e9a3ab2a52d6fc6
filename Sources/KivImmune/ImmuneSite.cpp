#include "KivImmune/ImmuneSite.h"

#include <fmt/format.h>

#include <string_view>

namespace kiv::immune {

std::string immuneSite(SiteFile form, std::source_location location)
{
    std::string_view file = location.file_name();
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    if (auto dot = file.find_last_of('.'); form == SiteFile::stem && dot != std::string_view::npos)
        file.remove_suffix(file.size() - dot);
    return fmt::format("{}:{}", file, location.line());
}

} // namespace kiv::immune
