#pragma once

#include <string_view>

namespace kiv::brain::test {

// The request head of a caller on this machine, for routes that read the headers.
inline constexpr std::string_view loopbackHeaders = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";

} // namespace kiv::brain::test
