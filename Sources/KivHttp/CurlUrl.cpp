/*
 * Copies one part of a parsed URL into a string the caller owns.
 */
#include "KivHttp/CurlUrl.h"

namespace kiv::http {

namespace {

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

} // namespace

std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart part, unsigned flags)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || !raw)
        return std::nullopt;
    // Owned before the copy, so the text is freed even if building the string throws.
    std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

} // namespace kiv::http
