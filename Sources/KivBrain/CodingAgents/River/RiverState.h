#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// One chat turn as the coding agent's live tail keeps it.
struct RiverTurn {
    enum class Role {
        user,
        assistant,
    };

    Role role { Role::user };
    std::optional<std::string> agentID;
    std::string text;
    std::chrono::system_clock::time_point timestamp;
};

// The most recent chat turns, rewritten after every recorded turn into
// "session_river_live.md" in the coding agent's per-project memory folder,
// so an agent pointed there can pick up the literal recent thread. Only an
// agent in developer mode is pointed there, so the file is written only
// while the developer marker exists; without it an existing file is left as
// it is. Operations run one at a time.
class RiverState {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::size_t capacity = 30;
    static constexpr std::size_t perTurnCharCap = 1200;
    static constexpr std::string_view truncationMarker = "\u2026(truncated, head omitted)\u2026\n";

    // `now` dates the flush and ages the turns; the system clock when empty.
    explicit RiverState(std::string homeDirectory, Now now = {});

    void record(RiverTurn turn);
    std::vector<RiverTurn> snapshot() const;
    // Forgets every turn and deletes the file.
    void reset();

    const std::string& liveFilePath() const { return m_liveFile; }

    // "just now", "<n>m ago", "<n>h ago" or "<n>d ago".
    static std::string formatRelative(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

private:
    bool developerModeOn() const;
    std::string renderMarkdown() const;
    void flushToDisk() const;

    const std::string m_homeDirectory;
    const std::string m_liveFile;
    const Now m_now;
    mutable std::mutex m_mutex;
    std::deque<RiverTurn> m_ring;
};

} // namespace kiv::brain
