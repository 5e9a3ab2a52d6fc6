#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

// What a person is told when the local model server answers a chat with an
// error: the server's own words, and the fix where one is known.
namespace kiv::brain::ollamafailure {

// What to do when the server is not there: down from the start, or gone
// in the middle of a reply.
inline constexpr std::string_view kStartServerFix
    = "Start it with `ollama serve` (or `systemctl start ollama` where it is installed as a service), then try again.";

// What to do when the running server ended a reply early, without an error.
inline constexpr std::string_view kCutByServerFix
    = "Send the message again; if the reply is cut off again, look at the model server's own log (`journalctl -u ollama`) for why it stopped.";

// What to do about a failure the server names no cause for: a model that
// does not fit in the free memory is the most common one.
inline constexpr std::string_view kTryAgainFix
    = "Try again; if it fails again, pick a smaller model (`ollama ps` shows what fills the memory).";

// Whether an answer's status or words say the server has no such model.
bool namesMissingModel(int status, std::string_view body);

// The text of an answer whose status is not 200; `body` is its head as
// received, `model` the model the request named.
std::string fromStatus(int status, std::string_view body, std::string_view model);

// The "error" member of a streamed frame, which the server sends in place of
// a message when generation fails mid-reply.
std::optional<std::string> errorOfFrame(const nlohmann::json& frame);

// The text of an error the server sent inside the stream.
std::string fromStreamError(std::string_view error, std::string_view model);

// The text of a 200 answer that holds no frame of a chat reply (a proxy's
// page, a cut first line); `body` is its head.
std::string notAChatReply(std::string_view body);

// Why a stream ended before its final frame, as the chat says it.
enum class CutStream {
    // The server closed its reply cleanly before the last line.
    endedByServer,
    // The connection broke mid-reply and the server no longer answers: it
    // went away. The transport's own reason is for the log, not the chat.
    serverGone,
    // The connection broke mid-reply while the server still answers: one
    // connection's break, not the server's absence.
    connectionBroke,
};
std::string cutStream(CutStream cut);
// A stream cut by a line that is no frame of a chat reply: `what` says so.
std::string cutStream(std::string_view what);

} // namespace kiv::brain::ollamafailure
