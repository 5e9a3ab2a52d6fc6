#include "KivImmune/ImmuneSite.h"

#include <fmt/format.h>

#include <string_view>

namespace kiv::immune {

std::string immuneSite(std::source_location location)
{
    std::string_view file = location.file_name();
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    return fmt::format("{}:{}", file, location.line());
}

} // namespace kiv::immune
