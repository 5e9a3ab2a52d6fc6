#pragma once

#include "KivHttp/HttpClient.h"

namespace kiv::reranker {

// The one HTTP client every reranker sends its requests through; it keeps no
// state between requests, so all threads share it.
inline const http::HttpClient& rerankerHttpClient()
{
    static const http::HttpClient shared;
    return shared;
}

} // namespace kiv::reranker
