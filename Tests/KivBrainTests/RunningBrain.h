#pragma once

// The running program under test: the brain's real composition root, as the
// Kiv program builds it, on a free port of 127.0.0.1 with its own data and
// settings folders, the local model server and the Messages API answered by
// scriptable fake servers that speak their real wire protocols.

#include "CapturedBrainLog.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivBrain/Brain.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::brain::test {

// The local chat model the tests list on the fake model server.
inline constexpr std::string_view chatModel = "llama3.2:3b";
// The gateway secret a test sets through KIV_GATEWAY_TOKEN, as its request header.
inline constexpr std::string_view bearer = "Authorization: Bearer gateway-secret\r\n";
// The owner's device token a test's token verifier accepts, and its request header.
inline constexpr std::string_view ownerToken = "owner-token";
inline constexpr std::string_view ownerHeader = "Authorization: Bearer owner-token\r\n";

struct HTTPAnswer {
    int status { 0 };
    std::string body;
    std::string raw;
};

class RunningBrain {
public:
    // A hang guard for one round trip through the brain, met only when it
    // hangs: a sanitized brain on two busy cores takes seconds for one.
    static constexpr std::chrono::seconds waitLimit { 30 };
    static constexpr std::string_view messagesPath = "/v1/messages";

    struct Setup {
        // Names the local model server lists; nothing scripted means it is down.
        std::vector<std::string> localModels {};
        // Scripts the fake servers before the brain exists: start-up talks to them at once.
        std::function<void(RunningBrain&)> script {};
        // Called with the options just before the brain is made.
        std::function<void(BrainOptions&)> adjust {};
        // Verbose shows the debug lines, the memory workers' step traces among them.
        Verbosity verbosity { Verbosity::quiet };
    };

    RunningBrain()
        : RunningBrain(Setup {})
    {
    }

    explicit RunningBrain(Setup setup)
        : log(setup.verbosity)
    {
        m_events = log.feed().subscribe();
        if (!setup.localModels.empty())
            scriptLocalModels(setup.localModels);
        if (setup.script)
            setup.script(*this);
        m_adjust = std::move(setup.adjust);
        m_localModelsUp = !setup.localModels.empty();
        startBrain();
    }

    // Stops the brain and starts a new one over the same folders and fakes,
    // as a relaunch of the program would; `whileStopped` runs in between, as
    // a change a person makes to the files while the program is closed.
    void restart(const std::function<void()>& whileStopped = {})
    {
        brain->stop();
        brain.reset();
        if (whileStopped)
            whileStopped();
        startBrain();
    }

    ~RunningBrain()
    {
        if (brain)
            brain->stop();
    }

    RunningBrain(const RunningBrain&) = delete;
    RunningBrain& operator=(const RunningBrain&) = delete;

    HTTPAnswer request(std::string_view method, std::string_view target, std::string_view body = {}, std::string_view headers = {})
    {
        std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers);
        if (!body.empty() || method == "POST")
            text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + std::string(body);
        HTTPAnswer answer;
        answer.raw = kiv::test::roundTrip(port, text);
        answer.body = kiv::test::bodyOf(answer.raw);
        auto status = kiv::test::statusLineOf(answer.raw);
        if (status.size() >= 12)
            answer.status = std::stoi(status.substr(9, 3));
        return answer;
    }

    HTTPAnswer get(std::string_view target) { return request("GET", target); }

    // Where this brain posts its notices and hears the settings' changes.
    notify::NotificationCenter& notifications() { return *brain->context().shared->notifications; }

    // The data events of one chat turn's stream, in order.
    std::vector<nlohmann::json> chat(const nlohmann::json& body)
    {
        auto answer = request("POST", "/v1/chat/stream", body.dump());
        std::vector<nlohmann::json> events;
        std::string_view rest = answer.body;
        while (true) {
            auto at = rest.find("data: ");
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + 6);
            auto end = rest.find('\n');
            auto parsed = nlohmann::json::parse(rest.substr(0, end), nullptr, false);
            if (!parsed.is_discarded())
                events.push_back(std::move(parsed));
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end);
        }
        return events;
    }

    // Waits, at most `waitLimit`, for a log event whose message holds `text`;
    // events already seen count.
    bool waitForLog(std::string_view text) { return waitForLogCount(text, 1); }

    // The same until the log holds `text` `count` times.
    bool waitForLogCount(std::string_view text, std::size_t count)
    {
        auto seen = [&] { return log.occurrences(std::string(text)) >= count; };
        if (seen())
            return true;
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable_any done;
        bool found = false;
        std::jthread deadline([&](std::stop_token cancelled) {
            std::unique_lock lock(mutex);
            done.wait_for(lock, cancelled, waitLimit, [&] { return found; });
            stop.request_stop();
        });
        while (auto event = m_events->next(stop.get_token())) {
            if (event->message.find(text) != std::string::npos && seen()) {
                std::lock_guard lock(mutex);
                found = true;
                break;
            }
        }
        deadline.request_stop();
        return found || seen();
    }

    // Waits, at most `waitLimit`, until the memory index holds at least
    // `count` memories: a start seeds an empty library in the background.
    bool waitForMemoryCount(std::size_t count)
    {
        auto& index = *brain->context().memory->vectorMemory->index;
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (static_cast<std::size_t>(index.count()) < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The start has seeded the empty library with its foundational memories.
    bool waitForSeededLibrary() { return waitForMemoryCount(foundationalMemories); }
    static constexpr std::size_t foundationalMemories = 7;

    void scriptLocalModels(const std::vector<std::string>& names)
    {
        auto models = nlohmann::json::array();
        for (const auto& name : names)
            models.push_back({ { "name", name } });
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() });
    }

    // The Messages API answers its requests with these replies in turn; the last repeats.
    void scriptMessageReplies(std::vector<kiv::test::ScriptedReply> replies)
    {
        auto state = std::make_shared<std::pair<std::mutex, std::vector<kiv::test::ScriptedReply>>>();
        state->second = std::move(replies);
        auto next = std::make_shared<std::size_t>(0);
        messages.handle("POST", std::string(messagesPath), [state, next](const kiv::test::ReceivedRequest&) {
            std::lock_guard lock(state->first);
            auto index = std::min(*next, state->second.size() - 1);
            ++*next;
            return state->second[index];
        });
    }

    // The same with whole event streams.
    void scriptMessages(const std::vector<std::string>& streams)
    {
        std::vector<kiv::test::ScriptedReply> replies;
        for (const auto& stream : streams)
            replies.push_back({ 200, { { "Content-Type", "text/event-stream" } }, stream });
        scriptMessageReplies(std::move(replies));
    }

    kiv::test::TempDir data;
    kiv::test::TempDir settings;
    // The per-agent continuity files (a per-user folder in the program).
    kiv::test::TempDir continuity;
    kiv::test::TestHttpServer ollama;
    kiv::test::TestHttpServer messages { kiv::test::Transport::tls };
    CapturedBrainLog log;
    std::unique_ptr<Brain> brain;
    std::uint16_t port { 0 };

private:
    void startBrain()
    {
        BrainOptions options;
        options.directory = data.path();
        options.settingsDirectory = settings.path();
        options.continuityDirectory = continuity.path();
        // The pairing TLS port beside a free gateway port may be taken: any free one.
        defaults::UserDefaults settingsFile(settings.path() + "/ai.qavo.Kiv.json");
        if (!settingsFile.objectForKey(PairingAssembly::tlsPortKey)) {
            EXPECT_TRUE(settingsFile.setInteger(PairingAssembly::tlsPortKey, 0));
        }
        options.port = 0;
        options.bindHost = "127.0.0.1";
        options.log = &log.log();
        options.listenRetryDelay = std::chrono::milliseconds(10);
        // A sanitized build on a loaded machine can take longer than a turn's
        // usual recall limit; these tests look at what recall finds.
        options.memoryRecallLimit = std::chrono::seconds(60);
        options.endpoints.ollamaBaseURL = m_localModelsUp ? ollama.baseUrl() : "http://127.0.0.1:1";
        options.endpoints.messagesAPI = AnthropicClientOptions { messages.url(messagesPath), messages.caFile() };
        if (m_adjust)
            m_adjust(options);
        auto created = Brain::create(std::move(options));
        ASSERT_TRUE(created.has_value()) << created.error().message;
        brain = std::move(*created);
        auto started = brain->start();
        EXPECT_TRUE(started.has_value());
        port = brain->gateway().boundPort().value_or(0);
    }

    std::unique_ptr<ActivitySubscription> m_events;
    std::function<void(BrainOptions&)> m_adjust;
    bool m_localModelsUp { false };
};

} // namespace kiv::brain::test
