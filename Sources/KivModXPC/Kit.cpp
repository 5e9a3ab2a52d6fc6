/*
 * Reduces dotted version strings to their first non-empty component and compares two of those as
 * text to accept or refuse a peer.
 */
#include "KivModXPC/Kit.h"

#include <fmt/format.h>

namespace kiv::modxpc {

std::string kitMajor(std::string_view version)
{
    while (!version.empty()) {
        auto dot = version.find('.');
        auto component = version.substr(0, dot);
        if (!component.empty())
            return std::string(component);
        if (dot == std::string_view::npos)
            break;
        // ".2.1" gives an empty component first; dropping its dot leaves "2.1", which returns "2".
        version.remove_prefix(dot + 1);
    }
    return "?";
}

HandshakeVerdict checkKitCompatibility(std::string_view hostKitVersion)
{
    auto ours = kitMajor(KivModXPCKit::version);
    auto theirs = kitMajor(hostKitVersion);
    if (ours == theirs)
        return { true, std::nullopt };
    return { false, fmt::format("kit-major mismatch host={} child={}", ours, theirs) };
}

} // namespace kiv::modxpc
