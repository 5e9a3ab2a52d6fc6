#pragma once

#include "KivBrain/BrainEvent.h"
#include "KivBrain/LineBudget.h"

#include "KivBase/Error.h"

#include <concepts>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::brain {

class ActivityFeed;

// One scrubbing rule of the log: an ICU pattern and its literal replacement.
struct RedactionRule {
    std::string_view pattern;
    std::string_view replacement;
};

// Fails, naming the pattern, when one of `rules` does not compile.
Expected<void> checkRedactionRules(std::span<const RedactionRule> rules);

enum class Verbosity {
    quiet,
    verbose, // debug lines are printed and published
};

// The brain's leveled log. Each line is scrubbed of secrets and prompt bodies,
// printed as "[Brain.<SEVERITY>] <message>" and published to an activity feed.
//
// The program's entry point makes the one log on standard output and
// `ActivityFeed::shared()` and hands it to the brain, which passes it down;
// tests build their own log over a stream and a feed of their own.
class BrainLog {
public:
    BrainLog(ActivityFeed& feed, std::FILE* output, Verbosity verbosity);

    // The log of the running program; called only where it starts.
    static BrainLog& shared();

    // The six redactions applied in order, each to the whole current text.
    // Kiv's own examples (below) are written out as they stand: they are no
    // person's text. When a redaction pattern failed to compile, every text
    // is withheld.
    static std::string redact(std::string_view text);

    // How a chat message and a chat body look, as Kiv's own answers show them.
    static constexpr std::string_view exampleChatMessage = R"({"role":"user","content":"Hello"})";
    static constexpr std::string_view exampleChatBody = R"({"messages":[{"role":"user","content":"Hello"}]})";

    // Fails when a redaction pattern does not compile; the program must not
    // start then, or the secret that pattern scrubs would reach the log.
    static Expected<void> checkRedactions();

    // What a message becomes in the log: bounded, scrubbed, one line.
    static std::string loggable(std::string_view message);

    // KIV_LOG_VERBOSE is "1" or, in any letter case, "true".
    static Verbosity verbosityFromEnvironment();

    // Scrubs, prints one line and publishes the scrubbed message; a debug
    // line only when verbose.
    void emit(Severity severity, std::string_view message);

    template <typename MessageFn>
        requires std::invocable<MessageFn&>
    void emitDebug(MessageFn&& message)
    {
        if (m_verbosity != Verbosity::verbose)
            return;
        const std::string text = std::invoke(message);
        emit(Severity::debug, text);
    }

    // A line of a sort that can repeat (a task queued, a task started): the
    // sort's lines are written one by one up to its LineRate, and the rest
    // are counted; the count is written as "[area] N more lines of <sort>
    // not written one by one" before the sort's next line, or with the next
    // line of any sort once a few seconds have passed.
    void emitFolded(Severity severity, std::string_view sort, std::string_view area, std::string_view message);

    Verbosity verbosity() const { return m_verbosity; }
    ActivityFeed& feed() const { return m_feed; }

private:
    struct Fold {
        LineBudget budget;
        std::string area;
        Severity severity { Severity::info };
        std::size_t held { 0 };
        LineBudget::Clock::time_point firstHeld {};
    };
    // The counts whose time has come, written and cleared.
    void tellHeldFolds(LineBudget::Clock::time_point now, std::string_view before = {});
    void write(Severity severity, std::string_view message);

    ActivityFeed& m_feed;
    std::FILE* m_output;
    const Verbosity m_verbosity;
    std::mutex m_outputMutex;
    std::mutex m_foldsMutex;
    std::map<std::string, Fold, std::less<>> m_folds;
};

} // namespace kiv::brain
