#pragma once

// The running desktop the Agents app's tests share: the whole program on
// temporary folders, a fake local model server and a hand-driven clock, and
// ways to reach the Agents app's view in its window.

#include "DesktopTestSupport.h"

#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Agents/AgentsAppViewModel.h"
#include "RunningDesktop.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QQuickItem>
#include <QQuickWindow>

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {


inline constexpr std::string_view kToken = "agents-app-token";

class AgentsDesktop {
public:
    // `adjust` may hand the program services of later subsystems.
    explicit AgentsDesktop(std::function<void(DesktopOptions&)> adjust = {})
        : token("KIV_GATEWAY_TOKEN", std::string(kToken))
        , verbose("KIV_LOG_VERBOSE", "1")
    {
        application();
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock });
        if (adjust)
            adjust(options);
        app = launchDesktop(std::move(options));
    }

    std::string url(std::string_view path) const { return localURL(app->brainHost().port(), path); }

    // Starts an app-control tool call through the brain's tool endpoint.
    std::future<http::HttpResult<http::HttpResponse>> startTool(const std::string& name, const nlohmann::json& arguments) const
    {
        nlohmann::json call = { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/call" }, { "params", { { "name", name }, { "arguments", arguments } } } };
        http::HttpRequest request { .method = "POST", .url = url("/v1/mcp/kiv-forge"), .body = call.dump() };
        request.headers.add("Authorization", "Bearer " + brain::BrainConfig::runtimeMCPToken());
        request.headers.add("Content-Type", "application/json");
        http::RequestOptions options;
        options.absoluteTimeout = std::chrono::seconds(30);
        return std::async(std::launch::async, [request, options] { return http::HttpClient().sendReadingRefusals(request, options); });
    }

    static std::string textOf(std::future<http::HttpResult<http::HttpResponse>>& answer)
    {
        waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        auto response = answer.get();
        if (!response)
            return response.error().message;
        auto body = nlohmann::json::parse(response->body, nullptr, false);
        auto text = body.is_object() ? body["result"]["content"][0]["text"] : nlohmann::json();
        return text.is_string() ? text.get<std::string>() : response->body;
    }

    std::string tool(const std::string& name, const nlohmann::json& arguments) const
    {
        auto answer = startTool(name, arguments);
        return textOf(answer);
    }

    // The state part of an app_get or app_set answer.
    nlohmann::json stateOf(const std::string& name, const nlohmann::json& arguments) const
    {
        auto parsed = nlohmann::json::parse(tool(name, arguments), nullptr, false);
        return parsed.is_object() ? parsed.value("state", nlohmann::json()) : nlohmann::json();
    }

    std::vector<std::string> brainAgentIDs() const
    {
        http::HttpRequest request { .url = url("/v1/agents") };
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(request);
        std::vector<std::string> ids;
        if (!answer)
            return ids;
        auto parsed = nlohmann::json::parse(answer->body, nullptr, false);
        const auto& list = parsed.is_object() && parsed.contains("agents") ? parsed["agents"] : parsed;
        if (list.is_array())
            for (const auto& agent : list)
                ids.push_back(agent.value("id", ""));
        return ids;
    }

    kiv::test::TempDir home;
    kiv::test::ScopedEnv token;
    // The window's own requests are debug lines, written only when verbose:
    // the request counts below read them.
    kiv::test::ScopedEnv verbose;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    std::unique_ptr<KivDesktopApp> app;

    // The gateway's request lines the program wrote so far for `method` and
    // `path` exactly. The gateway writes its request lines on a thread of its
    // own, in order, and the capture hands them over through a pipe and the
    // main queue; so a request for a path of its own is sent first, and once
    // its line is kept, every line written before it has been kept too.
    int gatewayRequests(std::string_view method, std::string_view path) const
    {
        flushRequestLines();
        auto wanted = QString::fromStdString("[Gateway] " + std::string(method) + " " + std::string(path) + " from");
        return static_cast<int>(std::count_if(app->chrome().logCapture().entries().begin(), app->chrome().logCapture().entries().end(),
            [&](const auto& entry) { return entry.text.contains(wanted); }));
    }

    void flushRequestLines() const
    {
        const auto probe = "/v1/request-line-probe-" + Uuid::random().text();
        http::HttpRequest request { .url = url(probe) };
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        (void)fetch(request);
        const auto line = QString::fromStdString("[Gateway] GET " + probe + " from");
        const auto& entries = app->chrome().logCapture().entries();
        waitFor([&] { return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(line); }); });
    }

    // The brain's stored document of one agent.
    nlohmann::json brainAgent(const std::string& id) const
    {
        http::HttpRequest request { .url = url("/v1/agents") };
        request.headers.add("Authorization", "Bearer " + std::string(kToken));
        auto answer = fetch(request);
        if (!answer)
            return {};
        auto parsed = nlohmann::json::parse(answer->body, nullptr, false);
        const auto& list = parsed.is_object() && parsed.contains("agents") ? parsed["agents"] : parsed;
        if (list.is_array())
            for (const auto& agent : list)
                if (agent.value("id", "") == id)
                    return agent;
        return {};
    }
};

inline QQuickWindow* mainWindow()
{
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == "kiv.main" && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

// The Agents app shown in the running desktop's window, with the view model
// behind its view once a loaded profile is under edit.
struct OpenedAgentsApp {
    QQuickWindow* window { nullptr };
    QQuickItem* view { nullptr };
    AgentsAppViewModel* model { nullptr };

    QQuickItem* item(const QString& name) const { return findItem(view, name); }
};

inline OpenedAgentsApp openAgentsApp(AgentsDesktop& desktop)
{
    OpenedAgentsApp opened;
    opened.window = mainWindow();
    if (!opened.window || !waitFor([&] { return desktop.app->shell().parts().appHost.activeAppID().has_value(); }))
        return opened;
    desktop.clock.advance(DesktopAppHost::kBootGuardHold);
    desktop.app->shell().parts().appHost.activate("kiv.agents");
    QQuickItem* card = nullptr;
    if (!waitFor([&] { return (card = findItem(opened.window->contentItem(), "kiv.agents.listCard")) != nullptr; }))
        return opened;
    QQuickItem* view = card;
    while (view && !view->property("model").value<QObject*>())
        view = view->parentItem();
    if (!view)
        return opened;
    auto* model = qobject_cast<AgentsAppViewModel*>(view->property("model").value<QObject*>());
    if (!model || !waitFor([&] { return model->canEdit(); }))
        return opened;
    opened.view = view;
    opened.model = model;
    return opened;
}

} // namespace kiv::desktop::test
