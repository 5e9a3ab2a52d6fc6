#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// How a request handed to the coding agent ended, with the text its caller
// shows. Callers decide by `kind`, never by the text: a wait window that
// ended is not a success, and the task may still finish.
struct HarnessOutcome {
    enum class Kind {
        completed,
        failed,
        duplicateInFlight,
        stillRunning,
        stillQueued,
        windowEnded,
        // Answered straight by an instance, without a queued task.
        forwarded,
    };

    Kind kind { Kind::windowEnded };
    std::string text;
    // The queued task, or the task an identical request collapsed onto;
    // none for a forwarded prompt.
    std::optional<std::string> taskID;

    // The agent did the work and `text` is its answer.
    bool answered() const { return kind == Kind::completed || kind == Kind::forwarded; }
};

// The text a failed run is kept under: a failure mark and the cause on one
// line, then what the agent had said before it ended, when it said anything.
namespace agentfailure {

inline constexpr std::string_view mark = "\u26A0\uFE0F ";

struct Parts {
    std::string cause;
    std::string partial;
};

std::string text(std::string_view cause, std::string_view partial);
// A failure as a waiting caller is handed it: "[Zuraziru Error: <failure>]".
std::string waited(std::string_view failure);
// Any failure text, as kept or as handed to a waiting caller: the leading
// failure mark (of any kind) is left out of the cause, and a text of one
// paragraph is all cause.
Parts parts(std::string_view failure);

} // namespace agentfailure

} // namespace kiv::brain
