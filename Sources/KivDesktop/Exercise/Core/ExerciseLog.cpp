/*
 * Turns an exercise store into JSON text and back, and derives a drill's capacity from its
 * numbers. Encoding walks drills and then sessions into two arrays under one root object; decoding
 * reads the same keys through one helper per record kind. Both directions share the domain table,
 * which ties each enum value to its label and symbol. A key or label changed on one side only
 * breaks the round trip.
 */
#include "KivExerciseCore/ExerciseLog.h"

#include "KivBase/Json.h"
#include "KivBase/JsonRecordFields.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv::exercise {

namespace {

struct DomainFacts {
    ExerciseDomain domain;
    std::string_view label;
    std::string_view symbol;
};

// The labels are also what the log stores for a drill's domain, so rewording one makes logs
// written with the old label fail to decode. The symbols are never written there.
constexpr std::array<DomainFacts, 5> kDomainFacts { {
    { ExerciseDomain::recall, "Recall", "brain.head.profile" },
    { ExerciseDomain::speed, "Speed", "bolt.fill" },
    { ExerciseDomain::craft, "Craft", "hammer.fill" },
    { ExerciseDomain::safety, "Safety", "shield.lefthalf.filled" },
    { ExerciseDomain::autonomy, "Autonomy", "point.3.connected.trianglepath.dotted" },
} };

constexpr std::int64_t kMaxCapacity = 100;

// Needs a table row for the domain: the search result is dereferenced without a check, so a new
// enum value must get its row too.
const DomainFacts& factsOf(ExerciseDomain domain)
{
    return *std::ranges::find(kDomainFacts, domain, &DomainFacts::domain);
}

Expected<ExerciseDrill> drillFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A drill is not an object.");
    ExerciseDrill drill;
    drill.id = KIV_TRY(json::uuidText(object, "id"));
    drill.title = KIV_TRY(json::string(object, "title"));
    // The match is exact, including case: "Recall" is accepted, "recall" is refused.
    auto domain = domainFromLabel(KIV_TRY(json::string(object, "domain")));
    if (!domain)
        return fail("A drill has an unknown domain.");
    drill.domain = *domain;
    drill.load = KIV_TRY(json::integer(object, "load"));
    drill.reps = KIV_TRY(json::integer(object, "reps"));
    drill.bestScore = KIV_TRY(json::integer(object, "bestScore"));
    drill.sessions = KIV_TRY(json::integer(object, "sessions"));
    // A missing stamp leaves the field empty, while one that is present but malformed fails the
    // drill.
    if (auto stamp = KIV_TRY(json::optionalString(object, "lastTrainedAt")))
        drill.lastTrainedAt = KIV_TRY(time::parseIso8601(*stamp));
    return drill;
}

Expected<ExerciseSession> sessionFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A session is not an object.");
    ExerciseSession session;
    session.id = KIV_TRY(json::uuidText(object, "id"));
    session.drillID = KIV_TRY(json::uuidText(object, "drillID"));
    session.date = KIV_TRY(json::iso8601Date(object, "date"));
    session.load = KIV_TRY(json::integer(object, "load"));
    session.reps = KIV_TRY(json::integer(object, "reps"));
    session.score = KIV_TRY(json::integer(object, "score"));
    session.note = KIV_TRY(json::string(object, "note"));
    return session;
}

} // namespace

std::string_view domainLabel(ExerciseDomain domain)
{
    return factsOf(domain).label;
}

std::string_view domainSymbol(ExerciseDomain domain)
{
    return factsOf(domain).symbol;
}

std::optional<ExerciseDomain> domainFromLabel(std::string_view label)
{
    auto found = std::ranges::find(kDomainFacts, label, &DomainFacts::label);
    if (found == kDomainFacts.end())
        return std::nullopt;
    return found->domain;
}

std::int64_t ExerciseDrill::capacity() const
{
    // Halving is integer division: 10 sessions, best score 60 and load 45 give 20 + 60 + 22 = 102,
    // clamped to 100.
    return std::clamp(sessions * 2 + bestScore + load / 2, std::int64_t { 0 }, kMaxCapacity);
}

Expected<std::string> encodeExerciseLog(const ExerciseStore& store)
{
    json::Value root { { "drills", json::Value::array() }, { "sessions", json::Value::array() } };
    for (const auto& drill : store.drills) {
        json::Value object { { "id", drill.id }, { "title", drill.title }, { "domain", domainLabel(drill.domain) }, { "load", drill.load },
            { "reps", drill.reps }, { "bestScore", drill.bestScore }, { "sessions", drill.sessions } };
        // A drill without a date gets no key at all, which the decoder reads back as an empty
        // optional.
        if (drill.lastTrainedAt)
            object["lastTrainedAt"] = time::iso8601(*drill.lastTrainedAt);
        root["drills"].push_back(std::move(object));
    }
    for (const auto& session : store.sessions)
        root["sessions"].push_back({ { "id", session.id }, { "drillID", session.drillID }, { "date", time::iso8601(session.date) },
            { "load", session.load }, { "reps", session.reps }, { "score", session.score }, { "note", session.note } });
    return json::checkedDump(root, json::Layout::pretty);
}

Expected<ExerciseStore> decodeExerciseLog(std::string_view bytes)
{
    auto root = KIV_TRY(json::parse(bytes, { .maxDepth = 8, .maxBytes = kMaxLogBytes }));
    if (!root.is_object())
        return fail("The exercise log is not an object.");
    ExerciseStore store;
    // The first bad record fails the whole decode, so a caller never gets a partly filled store.
    // Record order is kept, but a session's drillID is not checked against the drills.
    for (const auto& drill : *KIV_TRY(json::array(root, "drills")))
        store.drills.push_back(KIV_TRY(drillFrom(drill)));
    for (const auto& session : *KIV_TRY(json::array(root, "sessions")))
        store.sessions.push_back(KIV_TRY(sessionFrom(session)));
    return store;
}

} // namespace kiv::exercise
