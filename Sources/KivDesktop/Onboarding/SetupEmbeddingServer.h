#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/SchedulerPause.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivProcess/ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

// The setup model as the memory's sentence encoder: one llama-server child
// on a loopback port, started by the first text to embed, shared by every
// later one, and ended at quit. Callers on many threads share one start;
// each call blocks its own thread only. The server is told a fresh key at
// every launch and every request carries it, and it counts as up only
// while our own child runs, so a stranger on the port is never handed text.
class SetupEmbeddingServer final : public desktop::EmbeddingServer {
public:
    static constexpr std::uint16_t kDefaultPort = 18764;
    static constexpr int kDimension = 2048;
    static constexpr std::chrono::seconds kStartupDeadline { 60 };
    static constexpr std::chrono::milliseconds kHealthInterval { 250 };
    static constexpr std::chrono::seconds kHealthTimeout { 1 };
    static constexpr std::chrono::seconds kEmbeddingTimeout { 60 };
    static constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
    static constexpr std::size_t kKeyBytes = 32;

    struct Options {
        const SetupBrain& brain;
        const http::HttpClient& http;
        // The health poll's time and ticks; its calls are made on `mainQueue`.
        Scheduler& scheduler;
        MainQueue& mainQueue;
        std::uint16_t port { kDefaultPort };
        int dimension { kDimension };
    };

    explicit SetupEmbeddingServer(Options options);
    ~SetupEmbeddingServer() override;
    SetupEmbeddingServer(const SetupEmbeddingServer&) = delete;
    SetupEmbeddingServer& operator=(const SetupEmbeddingServer&) = delete;

    // One vector of the configured length for the trimmed text; nothing for
    // a blank text, a server that does not come up, or an answer that is
    // not such a vector.
    std::optional<std::vector<float>> embed(std::string_view text);
    // Ends the server and any start in progress; the next text starts anew.
    void shutdown() override;

    // The vector in an /embedding answer, before its length is checked.
    static std::optional<std::vector<float>> vectorIn(std::string_view body);
    // A health answer whose body holds "ok" in quotation marks.
    static bool isHealthy(int status, std::string_view body);

private:
    struct Endpoint {
        std::string url;
        std::string key;
    };

    std::optional<Endpoint> ensureRunning();
    std::optional<Endpoint> spawnAndWait(std::uint64_t generation);
    bool probeHealthy(const std::string& key);
    bool childRunning();
    // Waits one poll interval on the scheduler; false when the start was
    // ended meanwhile.
    bool waitForTick(std::uint64_t generation, std::uint64_t pauses);
    std::string url(std::string_view path) const;

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<process::ChildProcess> process;
        std::optional<Endpoint> endpoint;
        bool starting { false };
        // Moved on by every start and every shutdown, so a start that was
        // ended meanwhile neither publishes its server nor waits on.
        std::uint64_t generation { 0 };
        std::uint64_t lastStartGeneration { 0 };
        std::optional<Endpoint> lastStart;
    };

    Options m_options;
    std::shared_ptr<State> m_state { std::make_shared<State>() };
    SchedulerPause m_pause;
};

} // namespace kiv::onboarding
