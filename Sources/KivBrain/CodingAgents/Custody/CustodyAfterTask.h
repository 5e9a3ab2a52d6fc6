#pragma once

#include "KivBrain/CodingAgents/Programs/AgentProcessRunner.h"
#include "KivBrain/CodingAgents/Custody/DraftInstallPort.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"

#include "KivBase/Scheduler.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::brain {

class BrainLog;

// What the custody does for the desktop once a task ended: it replays the
// text files of the task's final snapshot as file-written notices for the
// forging view, installs the module drafts the task built in its
// repository's "drafts" folder, and closes the forge view of a user's build.
// Every notice is posted on the main thread, in order.
class CustodyAfterTask {
public:
    static constexpr std::uintmax_t replayByteLimit = 262'144;
    static constexpr Scheduler::Delay replayPause { 120 };
    static constexpr std::chrono::seconds freshnessWindow { 300 };
    static constexpr std::array<std::string_view, 5> foregroundBuildCallers {
        "workbench", "auto-creation", "auto-attachment", "ios-zuraziru", "kiv-ios-zuraziru",
    };
    static constexpr std::array<std::string_view, 12> unreplayedExtensions {
        "png", "jpg", "jpeg", "gif", "pdf", "zip", "tar", "gz", "bin", "dylib", "o", "so",
    };

    struct Services {
        BrainLog& log;
        // Posts one notice on the main thread, after those posted before it.
        ForgeNoticeSink postOnMain;
        // Times the pause between replayed files.
        std::shared_ptr<Scheduler> scheduler;
        DraftInstallPort install;
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    };

    explicit CustodyAfterTask(Services services);

    // Exactly one of the five callers, with case.
    static bool isUserBuild(std::string_view callerAgentID);

    // Replays the newest post-complete snapshot of the task folder. False
    // when there was none or a stop cut the replay short: then no draft
    // pass follows.
    bool postForgeFileWrotesFromSnapshot(const std::string& taskFolder, const std::string& taskID, std::stop_token stop) const;
    // Installs each draft under <root>/drafts whose manifest changed in the
    // last 300 seconds and whose files this task changed: present among the
    // copies of `postSnapshot` and not the same in the task's pre snapshot.
    void autoInstallFreshDrafts(const std::string& rootPath, const std::string& taskFolder, const std::string& postSnapshot,
        const std::string& taskID) const;
    void closeForgeStormIfUserBuild(const CCTask& task) const;

private:
    // Waits the replay pause; false when a stop came first.
    bool pause(std::stop_token stop) const;
    void installDraft(const std::string& draftFolder, const std::string& taskID) const;

    Services m_services;
};

} // namespace kiv::brain
