#pragma once

// The desktop program with a hand-driven clock, called the way an outside
// coding agent calls the module-making tools: over the forge's MCP route.

#include "ShellProgram.h"

#include "KivBase/NlohmannJson.h"
#include "KivDesktop/Shell/ShellServices.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace kiv::desktop::test {

// The live module's evaluator as a test scripts it: every request is
// answered with `answers` in order, each carrying the request's id unless it
// names one of its own; with no answers it stays silent.
class ScriptedEvaluator : public ModEvalBridge {
public:
    ScriptedEvaluator()
        : ModEvalBridge(notify::NotificationCenter::defaultCenter())
    {
    }
    void evaluate(const std::string& js, const std::string& requestId) override
    {
        scripts.push_back(js);
        requestIds.push_back(requestId);
        for (auto answer : answers) {
            if (!answer.contains("requestId"))
                answer["requestId"] = requestId;
            m_center.post(forgenotices::kModEvalResult, answer);
        }
    }

    std::vector<nlohmann::json> answers;
    std::vector<std::string> scripts;
    std::vector<std::string> requestIds;
};

// A tool call in flight on a thread of its own; its result text.
inline std::future<std::string> startToolCall(KivDesktopApp& app, const std::string& name, const nlohmann::json& arguments)
{
    return std::async(std::launch::async, [request = forgeToolRequest(app.brainHost().port(), name, arguments)] {
        http::RequestOptions options;
        options.absoluteTimeout = std::chrono::seconds(30);
        return forgeToolText(http::HttpClient().sendReadingRefusals(request, options));
    });
}

inline bool isReady(std::future<std::string>& call)
{
    return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

inline std::string finish(std::future<std::string>& call)
{
    waitFor([&call] { return isReady(call); });
    return isReady(call) ? call.get() : "(no answer)";
}

inline std::string callTool(KivDesktopApp& app, const std::string& name, const nlohmann::json& arguments)
{
    auto call = startToolCall(app, name, arguments);
    return finish(call);
}

// Past the launch splash, the brain up and the app host's start-up guard
// over, so the shell activates what it is asked to.
inline bool settle(ShellProgram& program)
{
    if (!program.passSplash()) {
        ADD_FAILURE() << "the launch splash did not hand over to the shell";
        return false;
    }
    const bool settled = waitFor([&program] {
        program.clock.advance(std::chrono::milliseconds(500));
        return program.app->brainHost().isRunning() && !program.app->shell().parts().appHost.bootGuardActive();
    });
    if (!settled)
        ADD_FAILURE() << "brain running: " << program.app->brainHost().isRunning()
                      << ", start-up guard on: " << program.app->shell().parts().appHost.bootGuardActive();
    return settled;
}

} // namespace kiv::desktop::test
