#pragma once

#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace kiv::brain {

// A run that failed: its cause, the next step the person can take, and what
// the agent had said before it ended.
struct AgentFailure {
    std::string cause;
    std::string nextStep;
    std::string partial;

    // The cause and the next step as one text: a cause in the agent's own
    // words ("Please run /login") is ended with a full stop before Kiv's step.
    std::string sentence() const;
};

// `first` then `second`, a full stop put between where `first` ends in no
// mark of its own.
std::string joinedSentences(std::string_view first, std::string_view second);

// How a request handed to the coding agent ended. Its text is read only
// through `match`, which hands the answer, the failure or the request still
// under way to the branch of its kind, so no road can show a failure or a
// notice as an answer.
class HarnessOutcome {
public:
    enum class Kind {
        completed,
        failed,
        duplicateInFlight,
        stillRunning,
        stillQueued,
        windowEnded,
        // Kiv quit while the request waited: not run, or its run's end unseen.
        endedByQuit,
        // Answered straight by an instance, without a queued task.
        forwarded,
    };

    // A request with no answer yet: what it is, the task to watch, and how
    // to wait for it. Never an answer: no road hands it on as a reply.
    struct UnderWay {
        Kind kind;
        std::optional<std::string> taskID;
        // One sentence saying where the request stands, in the queue's words.
        std::string note;
        // How to wait for it: the task to watch and where, by the kind.
        std::string nextStep;
        // The kind's name on the wire: "duplicate_in_flight", "running", "queued", "window_ended", "quit".
        std::string_view state;
        // The note and the next step as one sentence a road shows.
        std::string sentence() const;
    };

    // The agent did the work and `answer` is what it said.
    static HarnessOutcome answered(std::string answer, std::optional<std::string> taskID, Kind kind = Kind::completed);
    // `failure` as a failed run is kept (see agentfailure).
    static HarnessOutcome failed(std::string_view failure, std::optional<std::string> taskID);
    static HarnessOutcome failed(AgentFailure failure, std::optional<std::string> taskID);
    // Not done yet, or collapsed onto a task that is not: `note` says where it stands.
    static HarnessOutcome underWay(Kind kind, std::string note, std::optional<std::string> taskID);

    Kind kind() const { return m_kind; }
    const std::optional<std::string>& taskID() const { return m_taskID; }
    bool answered() const { return m_kind == Kind::completed || m_kind == Kind::forwarded; }
    bool failed() const { return m_kind == Kind::failed; }

    template <class OnAnswer, class OnFailure, class OnUnderWay>
    auto match(OnAnswer&& onAnswer, OnFailure&& onFailure, OnUnderWay&& onUnderWay) const
    {
        if (answered())
            return onAnswer(m_text);
        if (failed())
            return onFailure(m_failure);
        return onUnderWay(m_underWay);
    }

private:
    HarnessOutcome(Kind kind, std::string text, AgentFailure failure, std::optional<std::string> taskID)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_failure(std::move(failure))
        , m_underWay { kind, taskID, {}, {}, {} }
        , m_taskID(std::move(taskID))
    {
    }

    Kind m_kind;
    std::string m_text;
    AgentFailure m_failure;
    UnderWay m_underWay;
    // The queued task, or the task an identical request collapsed onto;
    // none for a forwarded prompt.
    std::optional<std::string> m_taskID;
};

// The text a failed run is kept under: a failure mark and the cause on one
// line, then what the agent had said before it ended, when it said anything.
namespace agentfailure {

inline constexpr std::string_view mark = "\u26A0\uFE0F ";

// What the person can do when a failure names no step of its own.
inline constexpr std::string_view defaultNextStep
    = "Look at the coding agent's lines in the Logs window, then ask again.";

using Parts = AgentFailure;

// "<mark><cause>", then "\nNext step: <next step>" when there is one, then a
// paragraph break and the partial answer when there is one.
std::string text(std::string_view cause, std::string_view nextStep, std::string_view partial);
// A failure as a waiting caller is handed it: "[Zuraziru Error: <failure>]".
std::string waited(std::string_view failure);
// Any failure text, as kept or as handed to a waiting caller: the leading
// failure mark (of any kind) is left out of the cause, a text of one
// paragraph is all cause, and a failure naming no next step gets the
// default one.
Parts parts(std::string_view failure);

} // namespace agentfailure

} // namespace kiv::brain
