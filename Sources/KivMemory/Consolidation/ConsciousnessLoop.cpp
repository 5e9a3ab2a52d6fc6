/*
 * Runs three self-rescheduling background loops over the memory library, each on its own clock.
 * The pulse only marks its time and slows down, the tide does light upkeep and learns from recent
 * entries, and the dream runs the heavy cycle once enough memories have been added. A beat does
 * its work and then asks after() for the next wait, which is granted only while the loop is marked
 * running. One mutex covers the statistics and the scheduled calls, and is released before any
 * service does its work. Stopping clears the running mark first and then cancels the calls.
 */
#include "KivMemory/Consolidation/ConsciousnessLoop.h"

#include "KivBase/Json.h"
#include "KivMemory/Consolidation/DreamSynthesis.h"
#include "KivMemory/Consolidation/MemoryReflection.h"
#include "KivMemory/Consolidation/RadazurDream.h"
#include "KivMemory/Consolidation/RadazurReflect.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Upkeep/MemoryUpkeep.h"
#include "KivText/Counted.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv::memory {

namespace {

constexpr std::string_view kWorkerModel = "llama3.2:3b";
constexpr std::int64_t kReflectHours = 1;
constexpr std::int64_t kReflectObservations = 8;
constexpr std::string_view kReflectActor = "reflect";
// 168 hours are seven days, a window that ends at the current dream. The weekly cycle is called in
// every dream that gets as far as its last step, not once per calendar week.
constexpr std::int64_t kWeeklyDreamHours = 168;
constexpr std::int64_t kWeeklyDreamFacts = 60;

// The start must come from the same clock that is passed in, since each loop has its own and the
// difference is taken against that clock's present.
double millisecondsSince(const Clock& clock, Clock::TimePoint started)
{
    return std::chrono::duration<double, std::milli>(clock.now() - started).count();
}

} // namespace

ConsciousnessLoop::ConsciousnessLoop(Services services)
    : m_services(std::move(services))
    , m_log(m_services.log)
{
}

// The scheduled tasks hold a bare pointer to this object, so they must be cancelled before its
// members go away.
ConsciousnessLoop::~ConsciousnessLoop() { stop(); }

void ConsciousnessLoop::start()
{
    {
        std::lock_guard lock(m_mutex);
        // A second start while running would replace the scheduled calls of the first, so it
        // returns without touching them.
        if (m_stats.running)
            return;
        m_stats.running = true;
        auto& timing = m_services.timing;
        // Scheduling happens under the lock, so a first beat that fires at once cannot store its
        // follow-up call in after() before these assignments are done.
        m_pulseCall = timing.pulse.schedule(kFirstPulse, [this] { pulseBeat(); });
        m_tideCall = timing.tide.schedule(kFirstTide, [this] { tideBeat(); });
        m_dreamCall = timing.dream.schedule(kFirstDreamLook, [this] { dreamFirstLook(); });
    }
    m_log.debug(kLogSubsystem, "Consciousness loop started — Pulse/Tide/Dream active");
}

void ConsciousnessLoop::stop()
{
    // Set before the cancels below, because cancelling waits for a running dream and the dream
    // looks at this flag between its steps.
    m_stopping.store(true);
    ScheduledCall pulse;
    ScheduledCall tide;
    ScheduledCall dream;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the mark and taking the calls belong in one locked section. A beat that reached
        // after() earlier has its new call taken and cancelled here, and one that comes later
        // finds the mark cleared and schedules nothing.
        m_stats.running = false;
        pulse = std::move(m_pulseCall);
        tide = std::move(m_tideCall);
        dream = std::move(m_dreamCall);
    }
    // Outside the lock: a cancel waits for a pass under way, which ends by
    // asking for the lock to schedule its next wait.
    pulse.cancel();
    tide.cancel();
    dream.cancel();
}

// Stores the next call of one loop, replacing the previous one. The step is a parameter because a
// loop may change its entry point: the dream begins with dreamFirstLook and continues with
// dreamBeat.
void ConsciousnessLoop::after(Loop loop, Delay delay, void (ConsciousnessLoop::*step)())
{
    std::lock_guard lock(m_mutex);
    if (!m_stats.running)
        return;
    auto task = [this, step] { (this->*step)(); };
    switch (loop) {
    case Loop::pulse:
        m_pulseCall = m_services.timing.pulse.schedule(delay, std::move(task));
        return;
    case Loop::tide:
        m_tideCall = m_services.timing.tide.schedule(delay, std::move(task));
        return;
    case Loop::dream:
        m_dreamCall = m_services.timing.dream.schedule(delay, std::move(task));
        return;
    }
}

ConsciousnessLoop::Stats ConsciousnessLoop::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

bool ConsciousnessLoop::enabled() const
{
    // An empty callback counts as enabled. The beats ask again each time, so switching memory off
    // or on takes effect without a restart; while it is off, a loop looks again after
    // kDisabledRecheck.
    return !m_services.memoryEnabled || m_services.memoryEnabled();
}

void ConsciousnessLoop::pulseBeat()
{
    if (!enabled())
        return after(Loop::pulse, kDisabledRecheck, &ConsciousnessLoop::pulseBeat);
    // Each enabled beat lengthens the wait by one step until the maximum is reached, and nothing
    // in the beat shortens it again. A disabled beat returns above and leaves the interval as it
    // was.
    Delay interval = std::min(m_stats.pulseInterval + kPulseStep, kMaxPulseInterval);
    {
        std::lock_guard lock(m_mutex);
        m_stats.lastPulse = m_services.timing.pulse.now();
        m_stats.pulseInterval = interval;
    }
    after(Loop::pulse, interval, &ConsciousnessLoop::pulseBeat);
}

void ConsciousnessLoop::tideBeat()
{
    if (!enabled())
        return after(Loop::tide, kDisabledRecheck, &ConsciousnessLoop::tideBeat);
    tide();
    // Read after tide() has finished, so the wait is the one that this very pass has just chosen.
    after(Loop::tide, m_stats.tideInterval, &ConsciousnessLoop::tideBeat);
}

void ConsciousnessLoop::tide()
{
    const auto& clock = m_services.timing.tide;
    const auto started = clock.now();
    {
        std::lock_guard lock(m_mutex);
        m_stats.lastTide = started;
    }
    // Upkeep, the entity graph and the stream are optional pointers, and the work that needs a
    // missing one is skipped while the rest of the pass goes on.
    if (m_services.upkeep)
        m_services.upkeep->watcher().check();
    extractRelationshipsFromRecentMemories();
    logStreamActivity();
    // The sweep logs its own summary.
    (void)m_services.reflection.tideSweep();
    auto reflected = m_services.reflectPass.consolidate({ .hours = kReflectHours,
        .maxObservations = kReflectObservations,
        .model = std::string(kWorkerModel),
        .sourceActor = std::string(kReflectActor) });
    if (reflected.factsWritten >= 1)
        m_log.info(kLogSubsystem, fmt::format("Learned {} from the last hour's memories ({} mentions linked, {} older facts closed)",
                                      text::counted(reflected.factsWritten, "fact"), reflected.mentionsAdded, reflected.factsConflictClosed));
    auto elapsed = millisecondsSince(clock, started);
    // A quiet look-back window doubles the wait up to the maximum, and a single recent entry sets
    // it back to the base. After two quiet passes from the base the wait is four times as long,
    // unless the cap is lower.
    Delay next = m_services.index.recentEntries(kTideLookBackSeconds).empty() ? std::min(m_stats.tideInterval * 2, kMaxTideInterval) : kTideInterval;
    {
        std::lock_guard lock(m_mutex);
        m_stats.tideInterval = next;
    }
    m_log.debug(kLogSubsystem, fmt::format("Tide cycle complete in {:.0f}ms (next in {}s)", elapsed,
                                  std::chrono::duration_cast<std::chrono::seconds>(next).count()));
}

void ConsciousnessLoop::extractRelationshipsFromRecentMemories()
{
    auto* graph = m_services.entities;
    if (!graph || !graph->isReady())
        return;
    for (const auto& entry : m_services.index.recentEntries(kRelationshipLookBackSeconds)) {
        // The pairs grow with the square of the entity count, hence the cap. Starting j after i
        // gives each pair once: entities A, B and C yield A-B, A-C and B-C, while an entry with
        // fewer than two yields nothing.
        const auto count = std::min(entry.entities.size(), kMaxLinkedEntities);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j)
                // The graph skips a triple it holds already, whatever the
                // letter case, and logs one its file refused; the next pass
                // links the entities again.
                (void)graph->add({ .subject = entry.entities[i],
                    .predicate = std::string(kCoMentionPredicate),
                    .object = entry.entities[j],
                    .confidence = kCoMentionConfidence,
                    .source = std::string(kCoMentionSource) });
        }
    }
}

void ConsciousnessLoop::logStreamActivity()
{
    if (!m_services.stream)
        return;
    auto counts = m_services.stream->countByKind();
    if (counts.empty())
        return;
    std::vector<std::string> parts;
    for (const auto& [kind, count] : counts)
        parts.push_back(fmt::format("{}: {}", kind, count));
    m_log.debug(kLogSubsystem, fmt::format("Stream activity: {}", fmt::join(parts, ", ")));
}

void ConsciousnessLoop::dreamFirstLook()
{
    auto& settings = m_services.settings;
    auto stored = settings.objectForKey(kLastDreamMemoryCountKey);
    // Without a stored integer the present count becomes the baseline, so an existing library is
    // not taken for new growth on the first look. With 400 stored and 430 present, the growth is
    // 30.
    auto baseline = stored && stored->is_number_integer() ? stored->get<std::int64_t>() : m_services.index.count();
    {
        std::lock_guard lock(m_mutex);
        m_stats.lastDreamMemoryCount = baseline;
    }
    dreamBeat();
}

void ConsciousnessLoop::dreamBeat()
{
    if (!enabled())
        return after(Loop::dream, kDisabledRecheck, &ConsciousnessLoop::dreamBeat);
    // Counted before the dream and kept as the next baseline, so what the dream itself adds or
    // removes shows up in the next growth. From a count of 160, five added insights give a growth
    // of 5, and twenty removals give -20.
    auto count = m_services.index.count();
    auto growth = count - m_stats.lastDreamMemoryCount;
    if (growth >= kDreamGrowthThreshold) {
        m_log.debug(kLogSubsystem, fmt::format("Dream triggered — {} new memories since last dream", growth));
        dream();
        {
            std::lock_guard lock(m_mutex);
            m_stats.lastDreamMemoryCount = count;
        }
        if (auto saved = m_services.settings.setInteger(kLastDreamMemoryCountKey, count); !saved)
            m_log.warn(kLogSubsystem, "Could not keep the memory count of the last dream: " + saved.error().message);
    }
    after(Loop::dream, kDreamCheckInterval, &ConsciousnessLoop::dreamBeat);
}

void ConsciousnessLoop::dream()
{
    const auto& clock = m_services.timing.dream;
    const auto started = clock.now();
    {
        std::lock_guard lock(m_mutex);
        m_stats.lastDream = started;
    }
    // Kept to the precision it is stored with, so both keys read the same moment.
    auto date = time::iso8601(std::chrono::floor<std::chrono::milliseconds>(m_services.now()), time::Precision::milliseconds);
    // Both dates are written before the steps run, so they mark the start of the cycle, and a
    // dream also counts as the latest reflection for readers of the second key.
    for (auto key : { kLastDreamAtKey, kLastReflectAtKey }) {
        if (auto saved = m_services.settings.setString(key, date); !saved)
            m_log.warn(kLogSubsystem, "Could not keep the date of the dream: " + saved.error().message);
    }
    m_log.debug(kLogSubsystem, "Dream cycle starting...");
    // Each step may wait on the model server; quitting ends the cycle between them.
    const std::function<void()> steps[] = {
        [this] {
            if (auto* upkeep = m_services.upkeep) {
                upkeep->runRepairCycle();
                auto dedup = upkeep->runDeepDedup(DedupRun::ifDue);
                if (dedup.deleted + dedup.merged > 0)
                    m_log.debug(kLogSubsystem, "Deep dedup: " + dedup.summary());
            }
        },
        [this] {
            if (!m_services.stream)
                return;
            if (auto purged = m_services.stream->purgeOldEvents(); purged > 0)
                m_log.debug(kLogSubsystem, fmt::format("Purged {} old stream events", purged));
        },
        [this] {
            if (!m_services.entities)
                return;
            auto removed = m_services.entities->deduplicateRelationships();
            // A failed deduplication is logged and does not end the cycle; the later steps still
            // run.
            if (!removed)
                m_log.error(kLogSubsystem, "The entity relationships were not deduplicated: " + removed.error().message);
            else if (*removed > 0)
                m_log.debug(kLogSubsystem, fmt::format("Deduplicated {} entity relationships", *removed));
        },
        [this] {
            if (m_services.upkeep)
                m_services.upkeep->watcher().generateReflection();
        },
        [this] { m_services.reflection.dreamReflection(); },
        [this] {
            auto report = m_services.synthesis.dream();
            if (report.totalInsights() > 0)
                m_services.synthesis.indexInsights(report);
        },
        [this] {
            auto weekly = m_services.weeklyDream.cycle({ .hours = kWeeklyDreamHours, .maxFacts = kWeeklyDreamFacts, .model = std::string(kWorkerModel) });
            if (weekly.insightsGenerated + weekly.proposalsSurfaced >= 1)
                m_log.info(kLogSubsystem, fmt::format("{} insights, {} proposals, {} mentions", weekly.insightsGenerated,
                                              weekly.proposalsSurfaced, weekly.mentionsAdded));
        },
    };
    for (const auto& step : steps) {
        // Checked only between steps, so a stop has to wait for the step under way but starts no
        // further one.
        if (m_stopping.load()) {
            m_log.debug(kLogSubsystem, fmt::format("Dream cycle stopped after {:.0f}ms — the program is quitting", millisecondsSince(clock, started)));
            return;
        }
        step();
    }
    std::int64_t events = 0;
    if (m_services.stream) {
        auto stats = m_services.stream->stats();
        // A missing or non-integer total leaves the count at zero, as does an absent stream, so
        // the closing log line is written either way.
        if (const auto* total = json::find(stats, "total_events"); total && total->is_number_integer())
            events = total->get<std::int64_t>();
    }
    m_log.debug(kLogSubsystem, fmt::format("Dream cycle complete in {:.0f}ms — {} memories, {} stream events", millisecondsSince(clock, started),
                                  m_services.index.count(), events));
}

} // namespace kiv::memory
