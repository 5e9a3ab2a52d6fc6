#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/AppleScriptRunner.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::appleapps::test {

// A runner that can run scripts and answers every one with the same canned
// text or error, keeping what it was given.
class RecordingScriptRunner final : public ScriptRunner {
public:
    struct Call {
        std::string script;
        std::string appName;
    };

    AppleExpected<std::string> run(const std::string& script, std::string_view appName, std::chrono::seconds) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ script, std::string(appName) });
        if (m_error)
            return std::unexpected(mapScriptError(m_error->first, m_error->second, appName));
        return m_answer;
    }
    bool canRunScripts() const override { return true; }

    void answer(std::string text) { m_answer = std::move(text); }
    // The script's error number and message, as the runner would map them.
    void fail(std::int64_t number, std::string message) { m_error.emplace(number, std::move(message)); }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::string lastScript() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.empty() ? std::string() : m_calls.back().script;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_answer;
    std::optional<std::pair<std::int64_t, std::string>> m_error;
    std::vector<Call> m_calls;
};

// A host whose user gives `answer` to every action, keeping each question
// (what would run, and the application).
struct TestHost {
    explicit TestHost(bool answer)
    {
        confirmer->install([this, answer](const shell::ConfirmRequest& request) {
            std::lock_guard lock(mutex);
            asked.push_back({ request.action, request.place });
            return answer ? shell::ConfirmAnswer::approved : shell::ConfirmAnswer::denied;
        });
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    ActionApproval approval() const { return ActionApproval(confirmer); }
    std::vector<std::pair<std::string, std::string>> questions() const
    {
        std::lock_guard lock(mutex);
        return asked;
    }

    std::shared_ptr<shell::HostConfirmer> confirmer = std::make_shared<shell::HostConfirmer>();
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> asked;
};

} // namespace kiv::appleapps::test
