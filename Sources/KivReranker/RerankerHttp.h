#pragma once

#include "KivHttp/HttpClient.h"

#include <chrono>
#include <string>

namespace kiv::reranker {

// The one HTTP client every reranker sends its requests through; it keeps no
// state between requests, so all threads share it.
inline const http::HttpClient& rerankerHttpClient()
{
    static const http::HttpClient shared;
    return shared;
}

// POSTs a JSON body, the whole exchange (and any quiet spell in it) bounded by `timeout`.
inline http::HttpResult<http::HttpResponse> postJSON(std::string url, std::string body, std::chrono::milliseconds timeout)
{
    http::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(body);
    http::RequestOptions options;
    options.absoluteTimeout = timeout;
    options.idleTimeout = timeout;
    return rerankerHttpClient().sendReadingRefusals(request, options);
}

} // namespace kiv::reranker
