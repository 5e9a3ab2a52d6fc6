#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivSettingsCore/ClaudeCodeShell.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// Where the setup finds programs, and where its blocking work runs.
struct ClaudeCodeLookups {
    // Claude Code's executable as the coding-agent engine resolves it; a
    // fresh lookup asks the login shell again instead of its cached answer.
    enum class Freshness { cached, fresh };
    std::function<std::optional<std::string>(Freshness)> findClaude;
    // Any other program on the login shell's search path (npm), asked afresh.
    std::function<std::optional<std::string>(const std::string& name)> findProgram;
    // Runs the job on a thread of its own; the stop token ends it at quit.
    std::function<void(std::function<void(std::stop_token)>)> runInBackground;
};

// A connection the program found once: later sheets of the same run show it
// without sending the paid test prompt again, until the user asks to retry.
struct ClaudeCodeSession {
    std::optional<std::string> readyPath;
};

// Whether Claude Code is installed and signed in, and the steps that get it
// there: detection, the install through npm, the sign-in in a terminal with
// a watcher, and the test prompt that confirms it. State and every call on
// the main thread; commands run in the background and their results come
// back through the main queue. A job keeps the installer alive until it
// ends, so a closed sheet's install still finishes.
class ClaudeCodeInstaller : public std::enable_shared_from_this<ClaudeCodeInstaller> {
public:
    enum class Phase { checking, notInstalled, installing, needsLogin, loggingIn, ready, failed };

    static constexpr std::chrono::seconds kTestPromptLimit { 45 };
    static constexpr std::chrono::seconds kInstallLimit { 240 };
    static constexpr std::chrono::seconds kWatchInterval { 8 };
    static constexpr int kWatchChecks = 24;
    static constexpr std::size_t kFailureTailCharacters = 300;
    static constexpr std::string_view kInstallPackage = "@anthropic-ai/claude-code";
    static constexpr std::string_view kInstallCommandText = "npm i -g @anthropic-ai/claude-code";
    static constexpr std::string_view kNoNpmMessage = "npm was not found. Install Node.js first.";
    static constexpr std::string_view kInstallFailedPrefix = "Install didn't complete. ";

    struct Services {
        ClaudeCodeLookups lookups;
        // Opens the sign-in's command in a terminal window.
        std::function<void(const std::vector<std::string>&)> openInTerminal;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // Shared with the program, which may go before a late result arrives.
        std::shared_ptr<ClaudeCodeSession> session;
    };

    static std::shared_ptr<ClaudeCodeInstaller> create(Services services);
    ClaudeCodeInstaller(const ClaudeCodeInstaller&) = delete;
    ClaudeCodeInstaller& operator=(const ClaudeCodeInstaller&) = delete;

    Phase phase() const { return m_phase; }
    // The message of `failed`, else empty.
    const std::string& failure() const { return m_failure; }
    const std::optional<std::string>& resolvedPath() const { return m_resolvedPath; }

    // Called after every change of the phase or the path.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Detects the executable and checks the sign-in. A connection this run
    // already confirmed is taken as it stands, unless `retry` asks again.
    enum class Check { reuseSession, retry };
    void refresh(Check check = Check::retry);
    void install();
    // Opens "<path> setup-token" in a terminal and starts the watcher.
    void beginLogin();
    // One check now; success ends the watcher.
    void verifyLogin();
    // Ends the watcher; the phase stays.
    void cancel();

    // The test prompt passed: exit 0 and a reply of "ok" in any capitals,
    // optionally followed by punctuation.
    static bool signedIn(const ClaudeCodeShell::Result& result);
    static std::vector<std::string> testPrompt(const std::string& path);

private:
    explicit ClaudeCodeInstaller(Services services);

    struct Outcome {
        Phase phase { Phase::notInstalled };
        std::optional<std::string> path {};
        std::string failure {};
        bool keepPath { false };
    };

    void start(std::function<Outcome(std::stop_token)> job);
    void apply(const Outcome& outcome);
    void set(Phase phase, std::string failure = {});
    void startWatching(const std::string& path);
    void scheduleWatch(std::uint64_t generation, std::string path, int done);

    Services m_services;
    Phase m_phase { Phase::checking };
    std::string m_failure;
    std::optional<std::string> m_resolvedPath;
    std::function<void()> m_onChange;
    // Each watcher has its number; a cancelled one's late answers are dropped.
    std::uint64_t m_watchGeneration { 0 };
    ScheduledCall m_watchSleep;
};

} // namespace kiv::settings
