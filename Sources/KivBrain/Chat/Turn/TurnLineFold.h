#pragma once

#include "KivBrain/BrainEvent.h"
#include "KivBrain/LineBudget.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kiv::brain {
class BrainLog;
}

namespace kiv::brain::chat {

// Each turn's one line, written one by one up to a burst and then at the
// request lines' rate. Past it, lines are counted by how the turn ended and
// the caller's address group, and told in one line a second, so a flood of
// turns grows the log no faster than its request lines: every turn is told
// either on its own line or in a count.
class TurnLineFold {
public:
    // `log` outlives the fold.
    explicit TurnLineFold(BrainLog* log, LineRate rate = {});
    ~TurnLineFold();
    TurnLineFold(const TurnLineFold&) = delete;
    TurnLineFold& operator=(const TurnLineFold&) = delete;

    struct Line {
        Severity severity { Severity::info };
        std::string text;
        // How the turn ended, without its timings: the lines a count folds together.
        std::string kind;
        // The caller's address group.
        std::string group;
    };
    void write(const Line& line);

private:
    using Clock = LineBudget::Clock;

    void run(const std::stop_token& stop);
    // Takes the counts held; nullopt when none are.
    std::optional<std::pair<Severity, std::string>> takeFolded();

    BrainLog* m_log;
    std::mutex m_mutex;
    std::condition_variable_any m_folding;
    LineBudget m_budget;
    std::map<std::pair<std::string, std::string>, std::size_t> m_folded;
    Severity m_foldedSeverity { Severity::info };
    std::optional<Clock::time_point> m_foldingSince;
    std::jthread m_thread;
};

} // namespace kiv::brain::chat
