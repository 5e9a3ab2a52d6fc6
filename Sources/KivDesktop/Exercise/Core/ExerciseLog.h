#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Exercise app's records and exercise.json: {"drills":[...],
// "sessions":[...]}, pretty-printed with sorted keys, UUIDs upper-case,
// dates ISO 8601 in UTC to the second. Every key but a drill's
// "lastTrainedAt" is required; one bad value rejects the file.
namespace kiv::exercise {

enum class ExerciseDomain { recall, speed, craft, safety, autonomy };

inline constexpr std::array<ExerciseDomain, 5> kDomains { ExerciseDomain::recall, ExerciseDomain::speed, ExerciseDomain::craft,
    ExerciseDomain::safety, ExerciseDomain::autonomy };

// "Recall", "Speed", "Craft", "Safety", "Autonomy".
std::string_view domainLabel(ExerciseDomain domain);
std::string_view domainSymbol(ExerciseDomain domain);
std::optional<ExerciseDomain> domainFromLabel(std::string_view label);

struct ExerciseDrill {
    std::string id {};
    std::string title {};
    ExerciseDomain domain { ExerciseDomain::recall };
    std::int64_t load { 0 };
    std::int64_t reps { 0 };
    std::int64_t bestScore { 0 };
    std::int64_t sessions { 0 };
    std::optional<time::TimePoint> lastTrainedAt {};
    friend bool operator==(const ExerciseDrill&, const ExerciseDrill&) = default;

    // sessions × 2 + bestScore + load / 2, held between 0 and 100.
    std::int64_t capacity() const;
};

struct ExerciseSession {
    std::string id {};
    std::string drillID {};
    time::TimePoint date {};
    std::int64_t load { 1 };
    std::int64_t reps { 1 };
    std::int64_t score { 0 };
    std::string note {};
    friend bool operator==(const ExerciseSession&, const ExerciseSession&) = default;
};

struct ExerciseStore {
    std::vector<ExerciseDrill> drills {};
    std::vector<ExerciseSession> sessions {};
    friend bool operator==(const ExerciseStore&, const ExerciseStore&) = default;
};

inline constexpr std::size_t kMaxLogBytes = 16 * 1024 * 1024;

Expected<std::string> encodeExerciseLog(const ExerciseStore& store);
Expected<ExerciseStore> decodeExerciseLog(std::string_view bytes);

} // namespace kiv::exercise
