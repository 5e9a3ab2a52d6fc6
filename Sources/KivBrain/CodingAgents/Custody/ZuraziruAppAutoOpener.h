#pragma once

#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// After a coding task completed, finds the id of the module draft app it
// built and asks the desktop to open it, at most one app per task: first from
// the module source files the task changed in its repository, and only when
// those name no app at all, from the task's result text. Tasks that patch or
// operate a module navigate by themselves and are left alone.
class ZuraziruAppAutoOpener {
public:
    static constexpr std::string_view patchContractMarker = "MODULE PATCH CONTRACT";
    static constexpr std::string_view operateContractMarker = "MODULE OPERATE CONTRACT";
    static constexpr std::string_view draftPrefix = "kiv.draft.";
    static constexpr std::size_t maxSourceFileBytes = 2'000'000;
    static constexpr std::string_view resultPattern = R"(\b(?:kiv|ai\.qavo\.apps)\.[A-Za-z0-9._-]+\b)";
    static constexpr std::string_view skippedLine
        = "[Zuraziru/AppOpen] skipped — patch/operate task manages its own navigation (mod_open/mod_eval)";

    struct Services {
        BrainLog& log;
        // What git sees of the environment: the module build's scrubbed one.
        std::map<std::string, std::string> gitEnvironment;
        // Hands the id to the desktop's open-app slot on the main thread;
        // nothing happens where no desktop filled the slot.
        std::function<void(const std::string& appID)> open;
        // Whether the app is installed now; absent, none is, and nothing opens.
        std::function<bool(const std::string& appID)> isInstalled {};
    };

    explicit ZuraziruAppAutoOpener(Services services);

    void openIfDetected(const CCTask& task, const std::string& result) const;

    // Every app id found, first seen first, without duplicates.
    std::vector<std::string> detectAppIDs(const CCTask& task, const std::string& result) const;
    // Repository-relative module source files that git lists as changed or untracked.
    std::vector<std::string> changedSourceFiles(const std::string& root) const;

    // The ids an app type in one module source file declares.
    static std::vector<std::string> idsFromSourceFile(const std::string& path);
    static std::vector<std::string> idsFromResult(std::string_view result);

private:
    Services m_services;
};

} // namespace kiv::brain
