#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace kiv::http {

// libcurl's URL parser handle, owned. The modules that take URLs apart use
// the same parser that will later fetch them, so both read a URL alike.
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One component of a parsed URL, or nothing when it is absent or unreadable.
std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

} // namespace kiv::http
