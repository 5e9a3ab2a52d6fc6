#pragma once

#include "KivBrain/Gateway/EventStreamHead.h"
#include "KivBrain/Gateway/StreamRoutes.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

class ZuraziruStreamHub;

// GET /v1/mainline/tasks/<id>/stream: one coding task's output, live, as
// server-sent events.
namespace zurazirustreamroute {

inline constexpr std::string_view prefix = "/v1/mainline/tasks/";
inline constexpr std::string_view suffix = "/stream";
// A longer id is answered 404 and makes no channel.
inline constexpr std::size_t maxTaskIDBytes = 128;

inline constexpr std::string_view responseHead = eventStreamResponseHead;
inline constexpr std::string_view keepAliveComment = ": keep-alive\n\n";

struct Services {
    std::shared_ptr<ZuraziruStreamHub> hub;
    // How often an idle stream shows it is alive, and how long one may run.
    std::chrono::milliseconds keepAliveInterval { std::chrono::seconds(15) };
    std::chrono::milliseconds maxDuration { std::chrono::hours(2) };
};

// The task id of a stream request: the target as received, query included,
// between the prefix and the suffix, matched as given. Nothing when the
// request is not one, or when the id is empty.
std::optional<std::string> taskID(std::string_view method, std::string_view target);

// Head, open event, a line event per line of the task's channel (its id the
// line's number), then a close event when the channel finishes. A request
// with Last-Event-ID gets the lines after that one, or 204 when the task has
// ended and it saw them all. Ends early, without the close event, on the
// first send that fails or when the client goes away, and with it after
// `maxDuration`.
void handle(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const Services& services);

// What `handle` would begin its answer to the request with, for HEAD: it
// reads the task's channel and makes no reader of it.
std::string head(const StreamRequest& request, const Services& services);

} // namespace zurazirustreamroute

} // namespace kiv::brain
