#pragma once

#include "KivExerciseCore/ExerciseLog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::exercise {

// The Exercise app's state over its log file: the drills (five seeds until
// a set is logged), the sets logged, the selected drill, the proposed
// numbers of the next set and the status line. The file is written after
// each logged set only; one that cannot be read is kept aside as
// "<name>.corrupt-<stamp>" and the app starts from the seeds. Main thread.
class ExerciseModel {
public:
    static constexpr std::int64_t kAbilityCapacity = 55;
    static constexpr std::int64_t kArchitectureCapacity = 70;

    using Now = std::function<time::TimePoint()>;

    // `path` is exercise.json; its folder is made when missing.
    explicit ExerciseModel(std::string path, Now now = {});

    static std::vector<ExerciseDrill> seedDrills();

    const std::vector<ExerciseDrill>& drills() const { return m_store.drills; }
    const std::vector<ExerciseSession>& sessions() const { return m_store.sessions; }
    // The selected drill, else the first; nothing without drills.
    const ExerciseDrill* selectedDrill() const;
    std::int64_t capacity(ExerciseDomain domain) const;
    std::int64_t averageCapacity() const;
    std::vector<std::string> unlockedAbilities() const;
    const std::string& status() const { return m_status; }
    // Why the app started from its seeds, when its file could not be read.
    const std::optional<std::string>& loadProblem() const { return m_loadProblem; }

    void select(const std::string& drillID);
    void trainSelected();
    void progressiveOverload();

    std::string note;
    std::int64_t proposedLoad { 10 };
    std::int64_t proposedReps { 3 };
    std::int64_t proposedScore { 70 };

private:
    void load();
    void save();

    std::string m_path;
    Now m_now;
    ExerciseStore m_store;
    std::optional<std::string> m_selectedDrillID;
    std::string m_status { "Ready" };
    std::optional<std::string> m_loadProblem;
    bool m_keepsOut { false };
};

} // namespace kiv::exercise
