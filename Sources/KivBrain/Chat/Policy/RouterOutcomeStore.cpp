/*
 * Keeps a bounded history of routing outcomes in memory, computes success rates and daily figures
 * from it, and saves it as JSON. Every writeEvery-th record() passes a numbered copy of the list
 * through a one-slot queue to the writer thread, which calls write(); flush() calls write()
 * directly. m_mutex guards the list and its counters, m_queueMutex the slot, and m_writeMutex the
 * file and the last written number. No function here holds two of them at once, which rules out
 * lock-order deadlocks among them.
 */
#include "KivBrain/Chat/Policy/RouterOutcomeStore.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <utility>

namespace kiv::brain::chat {

namespace {

using WallClock = std::chrono::system_clock;

// The file keeps times as seconds since 2001-01-01 00:00:00 UTC.

constexpr double reliableSuccessRate = 0.8;
constexpr double unreliableSuccessRate = 0.6;
constexpr int reliableBias = -1;
constexpr int unreliableBias = 3;

double referenceSeconds(WallClock::time_point time)
{
    return time::secondsSinceReferenceDate(time);
}

// A number that cannot be converted becomes the clock's epoch, so the outcome still counts in the
// weights but not in today's statistics.
WallClock::time_point fromReferenceSeconds(double seconds)
{
    return time::fromSecondsSinceReferenceDate(seconds, "timestamp").value_or(WallClock::time_point {});
}

nlohmann::json encode(const std::vector<RouterOutcome>& outcomes)
{
    nlohmann::json array = nlohmann::json::array();
    for (const RouterOutcome& outcome : outcomes) {
        nlohmann::json object { { "model", outcome.model }, { "complexityKey", outcome.complexityKey }, { "tier", outcome.tier },
            { "success", outcome.success }, { "timestamp", referenceSeconds(outcome.timestamp) } };
        // An absent latency is left out and not written as 0, which would later be averaged as a
        // real measurement.
        if (outcome.latencyMs)
            object["latencyMs"] = *outcome.latencyMs;
        array.push_back(std::move(object));
    }
    return array;
}

std::optional<RouterOutcome> decodeOutcome(const nlohmann::json& object)
{
    auto model = json::stringIfPresent(object, "model");
    auto complexityKey = json::stringIfPresent(object, "complexityKey");
    auto tier = json::stringIfPresent(object, "tier");
    auto success = json::booleanIfPresent(object, "success");
    auto timestamp = json::numberIfPresent(object, "timestamp");
    auto latency = json::optionalInteger(object, "latencyMs");
    // One bad field rejects the outcome, and through decode() the entire file.
    if (!model || !complexityKey || !tier || !success || !timestamp || !latency)
        return std::nullopt;
    return RouterOutcome { std::move(*model), std::move(*complexityKey), std::move(*tier), *success, *latency,
        fromReferenceSeconds(*timestamp) };
}

// Nothing unless the whole file decodes.
std::optional<std::vector<RouterOutcome>> decode(std::string_view bytes)
{
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // array, so the next test covers both bad syntax and a wrong top-level type.
    auto array = nlohmann::json::parse(bytes, nullptr, false);
    if (!array.is_array())
        return std::nullopt;
    std::vector<RouterOutcome> outcomes;
    outcomes.reserve(array.size());
    for (const nlohmann::json& element : array) {
        auto outcome = decodeOutcome(element);
        if (!outcome)
            return std::nullopt;
        outcomes.push_back(std::move(*outcome));
    }
    return outcomes;
}

// Three successes in four samples give a rate of 0.75 with a count of 4. The empty case is handled
// first because 0/0 would give NaN.
ModelWeight weightOf(const std::vector<RouterOutcome>& samples)
{
    if (samples.empty())
        return ModelWeight::unknown();
    auto successes = std::ranges::count_if(samples, [](const RouterOutcome& outcome) { return outcome.success; });
    return { static_cast<double>(successes) / static_cast<double>(samples.size()), static_cast<std::int64_t>(samples.size()) };
}

WallClock::time_point startOfToday() { return time::startOfLocalDay(WallClock::now()); }

// Averages only the latencies that exist: 100, none and 300 give 200, not 133. With nothing added
// the value is 0, avoiding a division by zero.
struct LatencyAverage {
    double sum { 0 };
    std::int64_t count { 0 };

    void add(const std::optional<std::int64_t>& latency)
    {
        if (!latency)
            return;
        sum += static_cast<double>(*latency);
        ++count;
    }
    double value() const { return count == 0 ? 0 : sum / static_cast<double>(count); }
};

// Runs before the configuration is stored as const. record() casts maxOutcomes to an unsigned
// size, where a negative value would turn into an enormous limit and 0 would discard each outcome
// at once.
RouterOutcomeStore::Configuration normalized(RouterOutcomeStore::Configuration configuration)
{
    configuration.maxOutcomes = std::max<std::int64_t>(1, configuration.maxOutcomes);
    configuration.writeEvery = std::max<std::int64_t>(1, configuration.writeEvery);
    return configuration;
}

} // namespace

// With minSamples 5, four successes in five (0.8) give -1, three (0.6) give 0 and two (0.4) give
// 3. The lower bound is exclusive, so exactly 0.6 stays neutral.
int ModelWeight::positionBias(std::int64_t minSamples) const
{
    // Must come first: an unknown model has a rate of 1.0 and would otherwise pass as reliable.
    // With minSamples 0 it does get -1.
    if (sampleCount < minSamples)
        return 0;
    if (successRate >= reliableSuccessRate)
        return reliableBias;
    if (successRate < unreliableSuccessRate)
        return unreliableBias;
    return 0;
}

RouterOutcomeStore::RouterOutcomeStore(Configuration configuration)
    : m_configuration(normalized(std::move(configuration)))
{
    // Loading replaces the whole list, so it has to happen before anything can be recorded.
    load();
    // Without a storage file no thread is started, and m_writer stays unjoinable, which the
    // destructor checks.
    if (m_configuration.storageFile)
        m_writer = std::jthread([this](std::stop_token stop) { runWriter(std::move(stop)); });
}

RouterOutcomeStore::~RouterOutcomeStore()
{
    if (m_writer.joinable()) {
        // The stop request wakes the writer from its wait; join() then lasts until a write that is
        // queued or running has finished.
        m_writer.request_stop();
        m_writer.join();
    }
}

void RouterOutcomeStore::load()
{
    if (!m_configuration.storageFile)
        return;
    auto bytes = base::readFile(*m_configuration.storageFile);
    if (!bytes)
        return;
    auto outcomes = decode(*bytes);
    if (!outcomes)
        return;
    // Read before the move below, which leaves the decoded vector without a usable size.
    const std::size_t count = outcomes->size();
    {
        std::lock_guard lock(m_mutex);
        m_outcomes = std::move(*outcomes);
    }
    if (m_configuration.logger)
        m_configuration.logger(LogLevel::info, "RouterOutcomeStore: loaded " + std::to_string(count) + " outcomes from disk");
}

void RouterOutcomeStore::record(
    std::string model, std::string complexityKey, std::string tier, bool success, std::optional<std::int64_t> latencyMs)
{
    RouterOutcome outcome { std::move(model), std::move(complexityKey), std::move(tier), success, latencyMs, WallClock::now() };
    Snapshot snapshot;
    {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(std::move(outcome));
        const auto limit = static_cast<std::size_t>(m_configuration.maxOutcomes);
        // Drops the whole surplus from the front, where the oldest entries are, because a loaded
        // file may exceed the limit by more than one. With a limit of 3 and five entries, the two
        // oldest go.
        if (m_outcomes.size() > limit)
            m_outcomes.erase(m_outcomes.begin(), m_outcomes.end() - static_cast<std::ptrdiff_t>(limit));
        // With writeEvery 10, nine calls end here and the tenth takes a snapshot, which resets the
        // count.
        if (++m_pendingCount < m_configuration.writeEvery)
            return;
        snapshot = takeSnapshotLocked();
    }
    if (!m_configuration.storageFile)
        return;
    {
        std::lock_guard lock(m_queueMutex);
        // A newer list makes a queued older one pointless.
        m_queuedWrite = std::move(snapshot);
    }
    m_queueChanged.notify_one();
}

// Takes a snapshot even if nothing is pending, and restarts the count towards the next background
// write. It waits if the writer thread is in the middle of a write.
void RouterOutcomeStore::flush()
{
    Snapshot snapshot;
    {
        std::lock_guard lock(m_mutex);
        snapshot = takeSnapshotLocked();
    }
    if (m_configuration.storageFile)
        write(snapshot);
}

// The caller must hold m_mutex, so that a higher number always means a later state of the list.
// Numbers start at 1, above the initial m_writtenSequence of 0, so the first snapshot passes the
// check in write().
RouterOutcomeStore::Snapshot RouterOutcomeStore::takeSnapshotLocked()
{
    m_pendingCount = 0;
    return { ++m_snapshotSequence, m_outcomes };
}

void RouterOutcomeStore::write(const Snapshot& snapshot)
{
    std::lock_guard lock(m_writeMutex);
    // If flush() has written snapshot 8 while 7 was still queued, the writer arrives here with 7
    // and leaves the newer file alone.
    if (snapshot.sequence <= m_writtenSequence)
        return;
    // Bytes that are not UTF-8 in a name are replaced rather than failing
    // every later write of the whole history.
    const std::string bytes = encode(snapshot.outcomes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto written = base::writeFileAtomically(*m_configuration.storageFile, bytes);
    if (!written) {
        // The logger runs with m_writeMutex held, so it must not call flush().
        if (m_configuration.logger)
            m_configuration.logger(LogLevel::error, "RouterOutcomeStore: failed to persist outcomes: " + written.error().message);
        return;
    }
    // Advanced only on success. A failed write is not repeated, but the next snapshot holds the
    // full list and makes up for it.
    m_writtenSequence = snapshot.sequence;
}

void RouterOutcomeStore::runWriter(std::stop_token stop)
{
    while (true) {
        std::optional<Snapshot> snapshot;
        {
            std::unique_lock lock(m_queueMutex);
            // Returns when a snapshot is queued or a stop is requested; the predicate is checked
            // again after a stop, so a waiting snapshot is still taken.
            m_queueChanged.wait(lock, stop, [this] { return m_queuedWrite.has_value(); });
            // A write triggered before the store went away still happens.
            if (!m_queuedWrite)
                return;
            // Moving out of an optional leaves it engaged, so the slot has to be reset explicitly
            // or the loop would find a snapshot again at once.
            snapshot = std::exchange(m_queuedWrite, std::nullopt);
        }
        // Runs with the queue unlocked, so record() can queue the next snapshot without waiting
        // for the disk.
        write(*snapshot);
    }
}

// A model without outcomes under the key is missing from the map, whereas weight() answers
// unknown() for it. Samples are copied under the lock and evaluated after it is released.
std::map<std::string, ModelWeight> RouterOutcomeStore::allWeights(std::string_view complexityKey) const
{
    std::map<std::string, std::vector<RouterOutcome>> samplesByModel;
    {
        std::lock_guard lock(m_mutex);
        for (const RouterOutcome& outcome : m_outcomes) {
            if (outcome.complexityKey == complexityKey)
                samplesByModel[outcome.model].push_back(outcome);
        }
    }
    std::map<std::string, ModelWeight> weights;
    for (const auto& [model, samples] : samplesByModel)
        weights.emplace(model, weightOf(samples));
    return weights;
}

ModelWeight RouterOutcomeStore::weight(std::string_view model, std::string_view complexityKey) const
{
    std::vector<RouterOutcome> samples;
    {
        std::lock_guard lock(m_mutex);
        for (const RouterOutcome& outcome : m_outcomes) {
            if (outcome.model == model && outcome.complexityKey == complexityKey)
                samples.push_back(outcome);
        }
    }
    return weightOf(samples);
}

std::vector<RouterOutcome> RouterOutcomeStore::recentDecisions(std::int64_t limit) const
{
    // A negative limit would become huge in the cast below and return the whole history.
    if (limit <= 0)
        return {};
    std::lock_guard lock(m_mutex);
    const auto kept = std::min(static_cast<std::size_t>(limit), m_outcomes.size());
    return std::vector<RouterOutcome>(m_outcomes.end() - static_cast<std::ptrdiff_t>(kept), m_outcomes.end());
}

RouterTodayStats RouterOutcomeStore::todayStats() const
{
    const WallClock::time_point start = startOfToday();
    std::vector<RouterOutcome> today;
    {
        std::lock_guard lock(m_mutex);
        std::ranges::copy_if(m_outcomes, std::back_inserter(today), [&](const RouterOutcome& outcome) { return outcome.timestamp >= start; });
    }
    RouterTodayStats stats;
    LatencyAverage local;
    LatencyAverage cloud;
    for (const RouterOutcome& outcome : today) {
        // The tier is free text; outcomes with any other value count in neither group. Those
        // without a latency still raise the count, so it can exceed the number of values averaged.
        if (outcome.tier == "local") {
            ++stats.localCount;
            local.add(outcome.latencyMs);
        } else if (outcome.tier == "cloud") {
            ++stats.cloudCount;
            cloud.add(outcome.latencyMs);
        }
    }
    stats.avgLatencyLocal = local.value();
    stats.avgLatencyCloud = cloud.value();
    return stats;
}

} // namespace kiv::brain::chat
