#pragma once

#include <optional>
#include <string>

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

} // namespace kiv::brain
