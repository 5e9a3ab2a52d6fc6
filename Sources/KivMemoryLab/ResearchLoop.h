#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/CancellationToken.h"
#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/LocalOllamaClient.h"
#include "KivMemoryLab/MemorySampling.h"
#include "KivMemoryLab/ResearchSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv::memorylab {

// The unattended knob search: one run at a time on a background thread of
// low priority. It scores the default knobs in the sandbox over the run's
// fixtures (and, for reference, the production retriever over the live
// index), then asks the local model for a setting, scores it in the sandbox
// and records it, until stopped, out of iterations or out of improvements.
// A setting that clears the gate gets a receipt on disk; the live knobs are
// never changed here.
class ResearchLoop {
public:
    static constexpr std::string_view kReceiptKind = "memory-retriever-knobs";
    static constexpr std::string_view kReceiptSchemaVersion = "1";
    static constexpr std::string_view kReceiptNote
        = "Winning configuration. The loop never auto-installs — promote via the Vaz Evuvi loader if you accept the result.";
    static constexpr std::string_view kNoSuggestion = "proposer returned no usable suggestion";

    struct Services {
        LabMemory memory;
        LabLayout layout;
        // The local model server the proposals come from.
        std::string ollamaBaseURL;
        std::chrono::milliseconds chatTimeout { LocalOllamaClient::kChatTimeout };
        // The pauses between iterations wait on it.
        std::shared_ptr<Scheduler> scheduler;
        // Told each time the loop has stored the session (on the loop's thread).
        std::function<void(const ResearchSession&)> onStored {};
        // The clock the evaluations time their retrievals with; the machine's own when unset.
        std::function<std::chrono::steady_clock::time_point()> evaluationClock {};
    };

    explicit ResearchLoop(Services services);
    // Stops a run and waits for its thread.
    ~ResearchLoop();
    ResearchLoop(const ResearchLoop&) = delete;
    ResearchLoop& operator=(const ResearchLoop&) = delete;

    // The session's summary, or {"phase":"idle","note":"no active session"}.
    nlohmann::json currentSummary() const;
    // A running session's summary when one runs (no second run starts);
    // {"phase":"error","error":…} when the model server does not answer or
    // the corpus or the fixtures are missing; else the new session's summary.
    nlohmann::json start(ResearchConfig config);
    // Ends the run at once: the pause and a model call in flight both end.
    // {"phase":"idle","note":"nothing to stop"} without a session.
    nlohmann::json stop();
    // Waits for the run's thread to end (after a stop, an ending or never),
    // and for the threads of runs a new start took over.
    void join();

    // Whether the reference is beaten: recall@5 and MRR each up by at least
    // 5 %, latency up by at most 20 %. Without a reference, never.
    static bool beatsGate(const ResearchHistoryEntry& candidate, const std::optional<ResearchHistoryEntry>& reference);

private:
    struct Run;

    void drive(std::stop_token stop, const std::shared_ptr<Run>& run);
    std::optional<ResearchSession> sessionOf(const Uuid& id) const;
    // Writes the copy back while it is still the running session.
    bool store(const ResearchSession& copy);
    void endRun(ResearchSession copy, ResearchPhase phase, std::optional<std::string> error);
    bool pause(std::stop_token stop, const std::shared_ptr<Run>& run, double seconds);
    std::optional<std::string> writeReceipt(const ResearchSession& session, const ResearchHistoryEntry& winner);
    void stopDriver();
    // Hands the current thread, already told to stop, to those joined later,
    // so a new start never waits on an old run's step; joins those done.
    void retireDriver();

    Services m_services;
    // One start at a time, across its probe of the model server.
    std::mutex m_startMutex;
    mutable std::mutex m_mutex;
    std::optional<ResearchSession> m_session;
    std::shared_ptr<Run> m_run;
    std::jthread m_driver;
    struct Retired {
        std::shared_ptr<Run> run;
        std::jthread thread;
    };
    std::vector<Retired> m_retired;
};

} // namespace kiv::memorylab
