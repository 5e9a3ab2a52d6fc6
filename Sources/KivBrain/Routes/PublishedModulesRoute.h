#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// GET /v1/modules/published[/...]: the tree of published module bundles,
// read-only: the listing, one bundle's manifest, and one file of a bundle.
// Every path built from a request stays inside the published root, links
// resolved.
namespace publishedmodulesroute {

inline constexpr std::string_view prefix = "/v1/modules/published";

struct Match {
    enum class Kind {
        list,
        manifest,
        file,
    };
    Kind kind { Kind::list };
    std::map<std::string, std::string> args;
};

struct Answer {
    std::string body;
    int status { 200 };
    std::string contentType;
};

// Nothing when the target is not one of this route's URLs.
std::optional<Match> parsePath(std::string_view target);

Answer handle(const Match& match, const std::filesystem::path& publishedRoot);

// The HTTP answer, or nothing to let the route chain go on.
std::optional<ResponseBytes> response(std::string_view target, const std::filesystem::path& publishedRoot);

std::string_view mimeType(std::string_view path);

} // namespace publishedmodulesroute

} // namespace kiv::brain
