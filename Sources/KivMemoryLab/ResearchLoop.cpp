/*
 * Runs the knob search on its own thread and answers callers from a session kept under m_mutex.
 * The thread never edits that session in place: it takes a copy with sessionOf, works on it
 * without the lock, and hands it back through store, which refuses it once the session was stopped
 * or replaced. Each run has its own Run object with its stop signals, so an old thread can wind
 * down while a new one works. Where both mutexes are held, m_startMutex is taken before m_mutex.
 */
#include "KivMemoryLab/ResearchLoop.h"

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemoryLab/LiveRetrievers.h"
#include "KivMemoryLab/MemoryEvalRunner.h"
#include "KivMemoryLab/ResearchProposer.h"
#include "KivMemoryLab/SandboxedRetriever.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>

namespace kiv::memorylab {

namespace {

// Above this a pause is held at it: a day is longer than any run wants.
constexpr double kLongestPauseSeconds = 86'400;
// Relative changes within this of a bound count as on it.
constexpr double kGateTolerance = 1e-9;

time::TimePoint now()
{
    return time::Clock::now();
}

nlohmann::json errorAnswer(std::string message)
{
    return { { "phase", "error" }, { "error", std::move(message) } };
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as present; its load then reports the failure. A path that cannot be examined counts as absent.
bool somethingAt(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// 0.42 against 0.40 gives 0.05. With a reference of zero there is no ratio, so a rise from zero
// counts as 100 % and zero against zero as no change.
double relativeChange(double candidate, double reference)
{
    if (reference > 0)
        return (candidate - reference) / reference;
    return candidate > 0 ? 1.0 : 0.0;
}

nlohmann::json metricsOf(const ResearchHistoryEntry& entry)
{
    return { { "label", entry.label }, { "recall1", entry.recall1 }, { "recall5", entry.recall5 }, { "mrr", entry.mrr },
        { "latencyMs", entry.latencyMs } };
}

void lowerThisThreadsPriority()
{
    // On Linux a thread's nice value is its own.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

} // namespace

// What one run shares between its thread and those that stop it. It is held by shared_ptr from
// m_run, the thread, the retired list and a scheduled wake-up, so it outlives whichever lets go
// first.
struct ResearchLoop::Run {
    Run(LocalOllamaClient modelClient, Uuid session)
        : client(std::move(modelClient))
        , sessionId(std::move(session))
    {
    }

    LocalOllamaClient client;
    Uuid sessionId;
    std::stop_source stop;
    std::shared_ptr<http::CancellationToken> cancellation { http::CancellationToken::create() };
    std::mutex wakeMutex;
    std::condition_variable_any wake;
    // Guarded by wakeMutex.
    bool woken { false };
    // Set by the run's thread as its last step.
    std::atomic<bool> done { false };

    // Both signals are needed: the stop token ends a pause and is checked between steps, while the
    // cancellation token reaches the model call, which is given no stop token.
    void end()
    {
        stop.request_stop();
        cancellation->cancel();
    }
};

ResearchLoop::ResearchLoop(Services services)
    : m_services(std::move(services))
{
}

ResearchLoop::~ResearchLoop()
{
    // The stop has to come first, or join would wait until the run ended by itself.
    stopDriver();
    join();
}

nlohmann::json ResearchLoop::currentSummary() const
{
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return { { "phase", "idle" }, { "note", "no active session" } };
    return m_session->summary();
}

// m_startMutex is held throughout, while m_mutex is taken only for short moments, so
// currentSummary and stop do not wait for the probe of the model server. The checks come before
// the old run is touched: a refused start leaves the previous session and its summary as they
// were.
nlohmann::json ResearchLoop::start(ResearchConfig config)
{
    std::lock_guard starting(m_startMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_session && m_session->phase == ResearchPhase::running)
            return m_session->summary();
    }
    auto client = LocalOllamaClient::open({ .baseURL = m_services.ollamaBaseURL, .timeout = m_services.chatTimeout });
    if (!client)
        return errorAnswer(client.error().message);
    if (!client->isRunning())
        return errorAnswer("ollama unreachable at " + client->baseURL() + " — research loop requires a local model");
    if (!somethingAt(config.corpusPath))
        return errorAnswer("corpus not found: " + config.corpusPath);
    if (!somethingAt(config.fixturesPath))
        return errorAnswer("fixtures not found: " + config.fixturesPath);

    // The old run is told to stop and its thread is moved away before m_driver is assigned below.
    // Assigning over a joinable jthread would join it there, and this call would wait for the old
    // run's current step.
    stopDriver();
    retireDriver();
    ResearchSession session(std::move(config), now());
    session.phase = ResearchPhase::running;
    auto run = std::make_shared<Run>(std::move(*client), session.id);
    // Taken before the session is moved into m_session.
    nlohmann::json summary = session.summary();
    {
        std::lock_guard lock(m_mutex);
        m_session = std::move(session);
        m_run = run;
    }
    // Started only after m_session is set, because drive looks its session up by id and returns at
    // once when it finds none. The lambda takes no stop token of the jthread's own; the run's stop
    // source is the one that counts.
    m_driver = std::jthread([this, run] {
        drive(run->stop.get_token(), run);
        run->done = true;
    });
    return summary;
}

// Called with m_startMutex held, which guards m_driver and m_retired. Erasing a finished entry
// joins its thread in the jthread destructor, a short wait since done is set last. m_run still
// names the old run here, as start replaces it afterwards.
void ResearchLoop::retireDriver()
{
    std::erase_if(m_retired, [](const Retired& retired) { return retired.run->done.load(); });
    if (!m_driver.joinable())
        return;
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        run = m_run;
    }
    m_retired.push_back({ std::move(run), std::move(m_driver) });
}

// The pointer is copied under the lock and the run ended outside it, so nothing the two signals
// set off runs with m_mutex held.
void ResearchLoop::stopDriver()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(m_mutex);
        run = m_run;
    }
    if (run)
        run->end();
}

nlohmann::json ResearchLoop::stop()
{
    stopDriver();
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return { { "phase", "idle" }, { "note", "nothing to stop" } };
    // From here store turns down the run's copies, so a step that finishes late cannot put the
    // session back to running. A session that already finished keeps that phase.
    if (m_session->phase != ResearchPhase::finished)
        m_session->phase = ResearchPhase::stopped;
    m_session->lastUpdatedAt = now();
    return m_session->summary();
}

// Holds m_startMutex while it waits, so a start called meanwhile waits too. Clearing the retired
// list joins each of its threads. Not to be called from onStored, which runs on the thread being
// waited for.
void ResearchLoop::join()
{
    std::lock_guard starting(m_startMutex);
    if (m_driver.joinable())
        m_driver.join();
    m_retired.clear();
}

// Against recall@5 0.60, MRR 0.40 and 10 ms, a candidate needs at least 0.63 and 0.42 at no more
// than 12 ms. The tolerance matters there: in floating point (0.42 - 0.40) / 0.40 falls just short
// of 0.05.
bool ResearchLoop::beatsGate(const ResearchHistoryEntry& candidate, const std::optional<ResearchHistoryEntry>& reference)
{
    if (!reference)
        return false;
    auto recall5 = relativeChange(candidate.recall5, reference->recall5);
    auto mrr = relativeChange(candidate.mrr, reference->mrr);
    auto latency = relativeChange(candidate.latencyMs, reference->latencyMs);
    // NaN fails every comparison, so an undefined change never passes.
    return recall5 >= 0.05 - kGateTolerance && mrr >= 0.05 - kGateTolerance && latency <= 0.2 + kGateTolerance;
}

std::optional<ResearchSession> ResearchLoop::sessionOf(const Uuid& id) const
{
    std::lock_guard lock(m_mutex);
    if (!m_session || m_session->id != id)
        return std::nullopt;
    return m_session;
}

// Checks and writes under one lock, so a stop cannot slip in between. False tells the run to end.
bool ResearchLoop::store(const ResearchSession& copy)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_session || m_session->id != copy.id || m_session->phase != ResearchPhase::running)
            return false;
        m_session = copy;
    }
    // Called after the lock is released, so the listener may ask for currentSummary without a
    // deadlock.
    if (m_services.onStored)
        m_services.onStored(copy);
    return true;
}

// Goes through store, so a stop that came first keeps its own phase and this ending is dropped.
// Without an error the copy's lastError stays as it was.
void ResearchLoop::endRun(ResearchSession copy, ResearchPhase phase, std::optional<std::string> error)
{
    copy.phase = phase;
    if (error)
        copy.lastError = std::move(error);
    copy.lastUpdatedAt = now();
    store(copy);
}

// True when the run should go on, false once a stop is asked for. Written as a negated comparison
// so that NaN, like zero and negative values, means no pause.
bool ResearchLoop::pause(std::stop_token stop, const std::shared_ptr<Run>& run, double seconds)
{
    if (!(seconds > 0))
        return !stop.stop_requested();
    // Capped before the cast, since a huge number of seconds would not fit the integer duration.
    const auto delay = std::chrono::duration_cast<Scheduler::Delay>(std::chrono::duration<double>(std::min(seconds, kLongestPauseSeconds)));
    {
        std::lock_guard lock(run->wakeMutex);
        // Cleared before the call is scheduled; cleared afterwards, it could wipe out a quick
        // wake-up and leave the wait below hanging until a stop.
        run->woken = false;
    }
    ScheduledCall wakeUp = m_services.scheduler->schedule(delay, [run] {
        std::lock_guard lock(run->wakeMutex);
        run->woken = true;
        run->wake.notify_all();
    });
    std::unique_lock lock(run->wakeMutex);
    // The wait returns the predicate's value, which may be true although a stop came at the same
    // moment, hence the second check.
    return run->wake.wait(lock, stop, [&] { return run->woken; }) && !stop.stop_requested();
}

// Returns the path only when the manifest was written. A failed write does not end the run: the
// winner still counts, just without a new receipt path.
std::optional<std::string> ResearchLoop::writeReceipt(const ResearchSession& session, const ResearchHistoryEntry& winner)
{
    const auto moment = now();
    const auto path = m_services.layout.receiptsDirectory() + "/" + labStamp(moment) + "/manifest.json";
    auto winnerObject = metricsOf(winner);
    winnerObject["knobs"] = toJson(winner.knobs);
    nlohmann::json manifest {
        { "schemaVersion", std::string(kReceiptSchemaVersion) },
        { "kind", std::string(kReceiptKind) },
        { "sessionId", session.id.text() },
        { "publishedAt", time::iso8601(moment) },
        { "corpusPath", session.config.corpusPath },
        { "fixturesPath", session.config.fixturesPath },
        { "winner", std::move(winnerObject) },
        { "baseline", session.baseline ? metricsOf(*session.baseline) : nlohmann::json(nullptr) },
        { "note", std::string(kReceiptNote) },
    };
    if (!writeLabJson(path, manifest))
        return std::nullopt;
    return path;
}

void ResearchLoop::drive(std::stop_token stop, const std::shared_ptr<Run>& run)
{
    lowerThisThreadsPriority();
    auto copy = sessionOf(run->sessionId);
    if (!copy)
        return;
    // Refers into copy, which lives until drive returns. The loop below moves only from current,
    // so this stays valid.
    const auto& config = copy->config;
    const auto defaults = SandboxKnobs::defaults();
    auto corpus = MemoryEvalCorpus::load(config.corpusPath, stop);
    // Checked before the result, so a load that a stop interrupts is not recorded as a failed
    // baseline.
    if (stop.stop_requested())
        return;
    if (!corpus)
        return endRun(*copy, ResearchPhase::stopped, "baseline failed: " + corpus.error().message);
    DefaultMemoryRetriever production(m_services.memory.index);
    auto productionReport = MemoryEvalRunner { config.topK, "baseline", m_services.evaluationClock }.run(*corpus, production, stop);
    if (!productionReport)
        return;
    copy->productionBaseline = ResearchHistoryEntry::of("baseline", defaults, *productionReport);
    copy->lastUpdatedAt = now();
    if (stop.stop_requested() || !store(*copy))
        return;

    // Read afresh after the production run. The sandbox baseline and the variants are all scored
    // on this one load, so their numbers compare even if the file changes later.
    corpus = MemoryEvalCorpus::load(config.corpusPath, stop);
    if (stop.stop_requested())
        return;
    if (!corpus)
        return endRun(*copy, ResearchPhase::stopped, "load failed: " + corpus.error().message);
    auto fixtures = SandboxFixtureSet::load(config.fixturesPath, stop);
    if (stop.stop_requested())
        return;
    if (!fixtures)
        return endRun(*copy, ResearchPhase::stopped, "load failed: " + fixtures.error().message);
    SandboxedRetriever sandbox(std::move(fixtures->fixtures), defaults,
        [&index = m_services.memory.index](std::string_view text) { return index.embedQuery(text); });
    auto baselineReport = MemoryEvalRunner { config.topK, "baseline", m_services.evaluationClock }.run(*corpus, sandbox, stop);
    if (!baselineReport)
        return;
    copy->baseline = ResearchHistoryEntry::of("baseline", defaults, *baselineReport);
    copy->lastUpdatedAt = now();
    if (stop.stop_requested() || !store(*copy))
        return;

    // Each round starts from a fresh copy of the stored session and stores it once at its end,
    // before the pause, so the result can be seen while the loop waits.
    while (!stop.stop_requested()) {
        auto current = sessionOf(run->sessionId);
        if (!current || current->phase != ResearchPhase::running)
            return;
        if (current->iterationsRun >= config.maxIterations)
            return endRun(std::move(*current), ResearchPhase::finished, std::nullopt);
        if (current->staleStreak >= config.staleIterationCutoff)
            return endRun(std::move(*current), ResearchPhase::finished,
                "stale streak hit cutoff (" + std::to_string(config.staleIterationCutoff) + ") — corpus may be saturated");

        auto proposal = ResearchProposer::propose(run->client, *current, run->cancellation);
        if (stop.stop_requested())
            return;
        // Counted only after the stop check, so a cancelled model call uses up no iteration. A
        // refused or missing proposal does count, and adds to the stale streak, so a model that
        // keeps failing ends the run at the cutoff.
        ++current->iterationsRun;
        if (!proposal) {
            ++current->staleStreak;
            current->lastError = std::string(kNoSuggestion) + ": " + proposal.error().message;
        } else {
            sandbox.setKnobs(proposal->knobs);
            auto report = MemoryEvalRunner { config.topK, proposal->label, m_services.evaluationClock }.run(*corpus, sandbox, stop);
            if (!report)
                return;
            auto entry = ResearchHistoryEntry::of(proposal->label, proposal->knobs, *report);
            current->history.push_back(entry);
            current->lastError.reset();
            // The bar rises with each winner: after a recall@5 of 0.60 is beaten by 0.66, the next
            // setting needs 0.693. This refers to the session's own field, so the comparison must
            // come before bestSoFar is overwritten.
            const auto& reference = current->bestSoFar ? current->bestSoFar : current->baseline;
            if (beatsGate(entry, reference)) {
                current->bestSoFar = entry;
                current->staleStreak = 0;
                if (auto receipt = writeReceipt(*current, entry))
                    current->promotedReceiptPath = std::move(receipt);
            } else {
                ++current->staleStreak;
            }
        }
        current->lastUpdatedAt = now();
        if (!store(*current) || !pause(stop, run, config.sleepSecondsBetween))
            return;
    }
}

} // namespace kiv::memorylab
