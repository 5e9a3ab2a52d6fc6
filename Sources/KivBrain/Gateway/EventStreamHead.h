#pragma once

#include "KivBase/HttpReasons.h"

#include <string_view>

namespace kiv::brain {

// The head of every server-sent event stream the gateway answers. The body
// is chunked, one chunk per event, so a client reads each event as it comes
// instead of waiting for a buffer to fill or the connection to close (the
// stream writer frames it; see StreamWriter). The charset is named because a
// client that falls back to the HTTP default reads every non-ASCII character
// of a reply as Latin-1. The writer adds the fields every answer carries
// (withSecurityHeaders), `Cache-Control: no-store` among them.
inline constexpr std::string_view eventStreamResponseHead = "HTTP/1.1 200 OK\r\n"
                                                            "Content-Type: text/event-stream; charset=utf-8\r\n"
                                                            "Connection: close\r\n"
                                                            "Transfer-Encoding: chunked\r\n"
                                                            "X-Accel-Buffering: no\r\n"
                                                            "\r\n";
static_assert(base::opensWithStatusLine(eventStreamResponseHead, 200));

} // namespace kiv::brain
