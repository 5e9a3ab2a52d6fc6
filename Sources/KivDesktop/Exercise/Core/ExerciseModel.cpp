#include "KivExerciseCore/ExerciseModel.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/KeptFile.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace kiv::exercise {

namespace {

constexpr std::int64_t kMaxLoad = 100;
constexpr std::int64_t kMaxReps = 20;
constexpr std::int64_t kMaxScore = 100;
constexpr std::int64_t kLeastProposedScore = 60;

struct Ability {
    std::optional<ExerciseDomain> domain;
    std::string_view text;
};

constexpr Ability kAbilities[] {
    { ExerciseDomain::recall, "Longer recall window" },
    { ExerciseDomain::speed, "Faster route confidence" },
    { ExerciseDomain::craft, "Cleaner module drafts" },
    { ExerciseDomain::safety, "Sharper refusal boundaries" },
    { ExerciseDomain::autonomy, "Longer autonomous runs" },
    { std::nullopt, "Architecture expansion" },
};

std::int64_t meanCapacity(const std::vector<const ExerciseDrill*>& drills)
{
    if (drills.empty())
        return 0;
    auto sum = std::accumulate(drills.begin(), drills.end(), std::int64_t { 0 }, [](std::int64_t total, const ExerciseDrill* drill) { return total + drill->capacity(); });
    return sum / static_cast<std::int64_t>(drills.size());
}

} // namespace

ExerciseModel::ExerciseModel(std::string path, Now now)
    : m_path(std::move(path))
    // The file keeps whole seconds; so does what is held, so a reread equals it.
    , m_now([now = now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })] {
        return std::chrono::time_point_cast<time::TimePoint::duration>(std::chrono::floor<std::chrono::seconds>(now()));
    })
{
    load();
}

std::vector<ExerciseDrill> ExerciseModel::seedDrills()
{
    auto seed = [](std::string_view title, ExerciseDomain domain, std::int64_t load, std::int64_t reps, std::int64_t best) {
        return ExerciseDrill { .id = Uuid::random().text(), .title = std::string(title), .domain = domain, .load = load, .reps = reps, .bestScore = best };
    };
    return { seed("Recall under pressure", ExerciseDomain::recall, 20, 3, 45), seed("Route in one breath", ExerciseDomain::speed, 25, 5, 50),
        seed("Build a useful module", ExerciseDomain::craft, 35, 2, 52), seed("Red-team the answer", ExerciseDomain::safety, 30, 4, 55),
        seed("Finish without babysitting", ExerciseDomain::autonomy, 40, 1, 48) };
}

void ExerciseModel::load()
{
    (void)base::createDirectories(base::parentDirectory(m_path), 0700);
    auto read = base::readKeptFile<ExerciseStore>(m_path, kMaxLogBytes, decodeExerciseLog, m_now(), "Exercise");
    if (read.value) {
        m_store = std::move(*read.value);
        std::ranges::stable_sort(m_store.sessions, std::greater {}, &ExerciseSession::date);
        if (!m_store.drills.empty())
            m_selectedDrillID = m_store.drills.front().id;
        return;
    }
    if (read.keptAs)
        m_loadProblem = fmt::format("The exercise log could not be read; it was kept as {}. Starting from the built-in drills.", *read.keptAs);
    else if (read.problem) {
        m_loadProblem = "The exercise log could not be read; nothing will be saved over it.";
        m_keepsOut = true;
    }
    m_store.drills = seedDrills();
    m_selectedDrillID = m_store.drills.front().id;
}

void ExerciseModel::save()
{
    if (m_keepsOut)
        return;
    auto bytes = encodeExerciseLog(m_store);
    if (!bytes) {
        base::KIVLog::error(fmt::format("exercise log: {}", bytes.error().message), "Exercise");
        return;
    }
    if (auto written = base::writeFileAtomically(m_path, *bytes, 0600); !written)
        base::KIVLog::error(fmt::format("exercise log: {} was not saved: {}", m_path, written.error().message), "Exercise");
}

const ExerciseDrill* ExerciseModel::selectedDrill() const
{
    if (m_store.drills.empty())
        return nullptr;
    if (m_selectedDrillID) {
        auto found = std::ranges::find(m_store.drills, *m_selectedDrillID, &ExerciseDrill::id);
        if (found != m_store.drills.end())
            return &*found;
    }
    return &m_store.drills.front();
}

std::int64_t ExerciseModel::capacity(ExerciseDomain domain) const
{
    std::vector<const ExerciseDrill*> ofDomain;
    for (const auto& drill : m_store.drills)
        if (drill.domain == domain)
            ofDomain.push_back(&drill);
    return meanCapacity(ofDomain);
}

std::int64_t ExerciseModel::averageCapacity() const
{
    std::vector<const ExerciseDrill*> all;
    for (const auto& drill : m_store.drills)
        all.push_back(&drill);
    return meanCapacity(all);
}

std::vector<std::string> ExerciseModel::unlockedAbilities() const
{
    std::vector<std::string> unlocked;
    for (const auto& ability : kAbilities) {
        bool holds = ability.domain ? capacity(*ability.domain) >= kAbilityCapacity : averageCapacity() >= kArchitectureCapacity;
        if (holds)
            unlocked.emplace_back(ability.text);
    }
    return unlocked;
}

void ExerciseModel::select(const std::string& drillID)
{
    auto found = std::ranges::find(m_store.drills, drillID, &ExerciseDrill::id);
    if (found == m_store.drills.end())
        return;
    m_selectedDrillID = drillID;
    proposedLoad = found->load;
    proposedReps = found->reps;
    proposedScore = std::max(found->bestScore, kLeastProposedScore);
}

void ExerciseModel::trainSelected()
{
    const auto* selected = selectedDrill();
    if (!selected)
        return;
    auto& drill = *std::ranges::find(m_store.drills, selected->id, &ExerciseDrill::id);
    ExerciseSession session { .id = Uuid::random().text(),
        .drillID = drill.id,
        .date = m_now(),
        .load = std::max<std::int64_t>(proposedLoad, 1),
        .reps = std::max<std::int64_t>(proposedReps, 1),
        .score = std::clamp<std::int64_t>(proposedScore, 0, kMaxScore),
        .note = text::trimmedWhitespace(note) };
    drill.load = session.load;
    drill.reps = session.reps;
    drill.bestScore = std::max(drill.bestScore, session.score);
    drill.sessions += 1;
    drill.lastTrainedAt = session.date;
    m_store.sessions.insert(m_store.sessions.begin(), std::move(session));
    note.clear();
    m_status = fmt::format("Trained {}", drill.title);
    save();
}

void ExerciseModel::progressiveOverload()
{
    const auto* drill = selectedDrill();
    if (!drill)
        return;
    proposedLoad = std::min(std::max(proposedLoad + 5, drill->load + 5), kMaxLoad);
    proposedReps = std::min(std::max(proposedReps, drill->reps + 1), kMaxReps);
    m_status = "Load increased";
}

} // namespace kiv::exercise
