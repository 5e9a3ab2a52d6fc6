#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kiv::brain {

// GET and HEAD /web/<project id>/<file>: the web designer's preview, served
// read-only from the project's folder with no caching. HTML pages get a
// script that shows the page's errors in a red strip. Every refusal is the
// bare 404, whatever the cause.
namespace webprojectfilesroute {

inline constexpr std::string_view prefix = "/web/";
inline constexpr std::string_view overlayMarker = "<!--kiv-iframe-err-injected-->";

enum class Method {
    get,
    head, // the same head, no body
};

// `projectsRoot` holds one folder per project id.
ResponseBytes response(std::string_view rawTarget, Method method, const std::filesystem::path& projectsRoot);

// The content type by the lower-cased extension of `path`.
std::string_view mimeType(std::string_view path);

// The page with the error overlay put in once: after its head tag, else
// after its html start tag, else in front.
std::string injectErrorOverlay(std::string_view page);

} // namespace webprojectfilesroute

} // namespace kiv::brain
