#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::immune {

// Declaration order is the order of the raw values and, for severities, the
// order of comparison (info < warn < error < critical).
enum class ImmuneSource { runtime, build, agent, confabulation, threat };
enum class ImmuneSeverity { info, warn, error, critical };
enum class ImmuneTriage { pending, logged, dispatched, repaired, escalated, suppressed };

std::string_view rawValue(ImmuneSource source);
std::string_view rawValue(ImmuneSeverity severity);
std::string_view rawValue(ImmuneTriage triage);

std::optional<ImmuneSource> immuneSourceFromText(std::string_view text);
std::optional<ImmuneSeverity> immuneSeverityFromText(std::string_view text);
std::optional<ImmuneTriage> immuneTriageFromText(std::string_view text);

// Sorted by key, which is the order a repair prompt lists them in.
using ImmuneContext = std::map<std::string, std::string>;

// What a publisher knows about a new occurrence. Absent id and timestamp are
// filled with a fresh random UUID and the current instant.
struct ImmuneEventDraft {
    ImmuneSource source { ImmuneSource::runtime };
    ImmuneSeverity severity { ImmuneSeverity::error };
    std::string kind;
    std::string message;
    ImmuneContext context {};
    // When set, the fingerprint is computed from this instead of the
    // message, so a detailed message can share the fingerprint of a stable
    // summary.
    std::optional<std::string> fingerprintMessage {};
    ImmuneTriage triage { ImmuneTriage::pending };
    std::int64_t attemptCount { 0 };
    std::optional<time::TimePoint> timestamp {};
    std::optional<Uuid> id {};
};

// One occurrence of a failure that something handled locally but somebody
// should look at.
struct ImmuneEvent {
    Uuid id;
    time::TimePoint timestamp;
    ImmuneSource source;
    ImmuneSeverity severity;
    std::string kind; // snake_case, used verbatim
    std::string message;
    ImmuneContext context;
    std::string fingerprint;
    ImmuneTriage triage;
    std::int64_t attemptCount; // repairs already dispatched for the fingerprint

    static ImmuneEvent make(ImmuneEventDraft draft);

    // Identifies the same failure across occurrences: the source, the kind
    // and the message with case, white space, digits and UUIDs folded away,
    // hashed with FNV-1a 64 and written as lower-case hex without leading
    // zeros.
    static std::string computeFingerprint(ImmuneSource source, std::string_view kind, std::string_view message);

    // The message as the fingerprint sees it (exposed for diagnostics).
    static std::string normalizedMessage(std::string_view message);

    friend bool operator==(const ImmuneEvent&, const ImmuneEvent&) = default;
};

// FNV-1a 64 of the text's bytes, in lower-case hex without leading zeros.
std::string immuneHash16(std::string_view text);

// The ten-key JSON form. Reading requires every key, refuses unknown
// enumeration texts and keeps the stored fingerprint as it is.
json::Value toJson(const ImmuneEvent& event);
Expected<ImmuneEvent> immuneEventFromJson(const json::Value& value);

} // namespace kiv::immune
