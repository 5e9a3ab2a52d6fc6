#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBase/DebugTrace.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::brain {

class BrainLog;

// Watches the working folder of the coding task being worked on (and the
// module drafts folder beside it) and announces every source or text file
// that gets new content with "kiv.forge.fileWrote", so the forging views also
// learn of writes the agent's own output does not report. One task at a time:
// `start` and `stop` run on the main thread, where the announcements are
// made too; the folders are read by a watcher thread of the stream's own.
class WorkingDirFileStream {
public:
    static constexpr std::string_view fileWroteNotification = notify::forge::kFileWrote;
    static constexpr std::size_t maxFileBytes = 262144;
    static constexpr std::size_t maxWatches = 8192;
    static constexpr std::chrono::milliseconds quietTime { 100 };

    struct Options {
        BrainLog& log;
        notify::NotificationCenter& notifications;
        base::DebugTrace trace;
        std::string homeDirectory;
        // Watched beside the task's folder when it exists.
        std::optional<std::string> moduleDraftsRoot;
    };

    explicit WorkingDirFileStream(Options options);
    ~WorkingDirFileStream();
    WorkingDirFileStream(const WorkingDirFileStream&) = delete;
    WorkingDirFileStream& operator=(const WorkingDirFileStream&) = delete;

    // Where the batches are handled and the clock that spaces one file's
    // announcements; nothing is watched before.
    void attach(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<const Clock> clock);

    // Replaces any current watch. A folder outside the coding agent's
    // allowed roots (the root folder and the home folder among them) is
    // never watched.
    void start(const std::string& workingDirectory, const std::string& taskID);
    void stop();

    struct State;
    class Watcher;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kiv::brain
