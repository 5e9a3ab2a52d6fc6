/*
 * Builds failure events, fingerprints them so that similar occurrences compare equal, and converts
 * them to and from JSON. A draft passes through make, which normalizes the message, joins it to
 * the source and the kind and hashes the result; reading JSON takes the stored fingerprint
 * instead. The same text tables serve writing and reading, so both directions agree on the
 * enumeration words.
 */
#include "KivImmune/ImmuneEvent.h"

#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <fmt/format.h>
#include <memory>
#include <utility>

namespace kiv::immune {

namespace {

// These tables are indexed by the enumerator's numeric value, so each must keep its enum's
// declaration order: ImmuneSource::agent is 2 and reads "agent". Reordering one side alone would
// change the meaning of events already written.
constexpr std::array<std::string_view, 5> kSourceTexts { "runtime", "build", "agent", "confabulation", "threat" };
constexpr std::array<std::string_view, 4> kSeverityTexts { "info", "warn", "error", "critical" };
constexpr std::array<std::string_view, 6> kTriageTexts { "pending", "logged", "dispatched", "repaired", "escalated", "suppressed" };

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// Groups may hold "?" and be shorter than a UUID's own because digit runs have collapsed by the
// time this is applied: "12ab" arrives as "?ab" and "4567" as "?".
constexpr const char* kUuidPattern = "\\b[0-9a-f?]{1,8}-[0-9a-f?]{1,4}-[0-9a-f?]{1,4}-[0-9a-f?]{1,4}-[0-9a-f?]{1,12}\\b";

// The index of the matching text becomes the enumerator. Matching is exact, so "warn" at index 1
// gives ImmuneSeverity::warn, while "Warn" gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> enumFromText(const std::array<std::string_view, N>& texts, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// Composing makes an "é" written as one code point and one written as "e" plus a combining accent
// hash alike. If ICU fails, the text comes back uncomposed.
icu::UnicodeString canonicallyComposed(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString composed = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : composed;
}

// The patterns are fixed, so a failure to compile one can only mean a broken
// ICU; the text then passes through that step unchanged.
icu::UnicodeString replacingAll(const icu::UnicodeString& text, const char* pattern, const char* replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(icu::UnicodeString(pattern, -1, US_INV), 0, status);
    if (U_FAILURE(status))
        return text;
    // The matcher keeps a reference to its input, so the text must outlive it; as the caller's
    // object, it does.
    matcher.reset(text);
    icu::UnicodeString replaced = matcher.replaceAll(icu::UnicodeString(replacement, -1, US_INV), status);
    return U_FAILURE(status) ? text : replaced;
}

} // namespace

std::string_view rawValue(ImmuneSource source) { return kSourceTexts[static_cast<std::size_t>(source)]; }
std::string_view rawValue(ImmuneSeverity severity) { return kSeverityTexts[static_cast<std::size_t>(severity)]; }
std::string_view rawValue(ImmuneTriage triage) { return kTriageTexts[static_cast<std::size_t>(triage)]; }

std::optional<ImmuneSource> immuneSourceFromText(std::string_view text) { return enumFromText<ImmuneSource>(kSourceTexts, text); }
std::optional<ImmuneSeverity> immuneSeverityFromText(std::string_view text) { return enumFromText<ImmuneSeverity>(kSeverityTexts, text); }
std::optional<ImmuneTriage> immuneTriageFromText(std::string_view text) { return enumFromText<ImmuneTriage>(kTriageTexts, text); }

std::string immuneHash16(std::string_view text)
{
    // Empty text skips the loop and yields the offset basis itself, "cbf29ce484222325".
    std::uint64_t hash = kFnvOffsetBasis;
    for (char byte : text) {
        // Where char is signed, a byte such as 0xC3 would otherwise sign-extend and flip the upper
        // 56 bits of the hash as well.
        hash ^= static_cast<unsigned char>(byte);
        // Unsigned overflow wraps modulo 2^64, as the hash requires. Multiplying before the
        // exclusive-or would be FNV-1, with different fingerprints.
        hash *= kFnvPrime;
    }
    return fmt::format("{:x}", hash);
}

std::string ImmuneEvent::normalizedMessage(std::string_view message)
{
    // The steps build on each other, and reordering them changes fingerprints. "  Disk  42 FULL"
    // is lower-cased, its white space collapsed to " disk 42 full", then trimmed, and its digits
    // replaced, giving "disk ? full".
    icu::UnicodeString text = canonicallyComposed(text::toUnicode(message));
    // The root locale keeps the result independent of the machine's language; Turkish rules would
    // lower "I" to a dotless "ı".
    text.toLower(icu::Locale::getRoot());
    text = replacingAll(text, "\\s+", " ");
    text = text::toUnicode(text::trimmedWhitespace(text::toUtf8(text)));
    text = replacingAll(text, "\\d+", "?");
    // The replacement's "<" and ">" are literal; "$" would not be.
    text = replacingAll(text, kUuidPattern, "<uuid>");
    return text::toUtf8(text);
}

std::string ImmuneEvent::computeFingerprint(ImmuneSource source, std::string_view kind, std::string_view message)
{
    // Source "build", kind "disk_full" and message "Only 12 MB left" give the key
    // "build|disk_full|only ? mb left". The kind goes in unnormalized, so a change of its case
    // changes the fingerprint.
    std::string key;
    key.append(rawValue(source));
    key.push_back('|');
    key.append(kind);
    key.push_back('|');
    key.append(normalizedMessage(message));
    return immuneHash16(key);
}

ImmuneEvent ImmuneEvent::make(ImmuneEventDraft draft)
{
    // This may refer to the draft's own message, so the fingerprint has to be computed before the
    // initialiser below moves that string away.
    const std::string& hashed = draft.fingerprintMessage ? *draft.fingerprintMessage : draft.message;
    std::string fingerprint = computeFingerprint(draft.source, draft.kind, hashed);
    return ImmuneEvent {
        .id = draft.id ? std::move(*draft.id) : Uuid::random(),
        .timestamp = draft.timestamp.value_or(time::Clock::now()),
        .source = draft.source,
        .severity = draft.severity,
        .kind = std::move(draft.kind),
        .message = std::move(draft.message),
        .context = std::move(draft.context),
        .fingerprint = std::move(fingerprint),
        .triage = draft.triage,
        .attemptCount = draft.attemptCount,
    };
}

json::Value toJson(const ImmuneEvent& event)
{
    // Starting from an object lets an event without context still write an empty object, the type
    // contextMember asks for.
    json::Value context = json::Value::object();
    for (const auto& [key, value] : event.context)
        context[key] = value;
    return json::Value {
        { "id", event.id.text() },
        { "timestamp", time::iso8601(event.timestamp, time::Precision::milliseconds) },
        { "source", rawValue(event.source) },
        { "severity", rawValue(event.severity) },
        { "kind", event.kind },
        { "message", event.message },
        { "context", std::move(context) },
        { "fingerprint", event.fingerprint },
        { "triage", rawValue(event.triage) },
        { "attemptCount", event.attemptCount },
    };
}

namespace {

// The lookup is passed in, so the three enumerations share one error text, which names both the
// refused value and its key.
template <typename Enum>
Expected<Enum> enumMember(const json::Value& object, std::string_view key, std::optional<Enum> (*fromText)(std::string_view))
{
    auto text = KIV_TRY(json::string(object, key));
    auto value = fromText(text);
    if (!value)
        return fail(fmt::format("immune event: \"{}\" is not a known {} value", text, key));
    return *value;
}

Expected<ImmuneContext> contextMember(const json::Value& object)
{
    const json::Value* members = KIV_TRY(json::object(object, "context"));
    ImmuneContext context;
    for (const auto& [key, value] : members->items()) {
        // One value that is not a string refuses the whole event rather than being dropped or
        // converted.
        if (!value.is_string())
            return fail(fmt::format("immune event: context value \"{}\" must be a string", key));
        context.emplace(key, value.get<std::string>());
    }
    return context;
}

} // namespace

// Members are read one after another and the first bad one ends the reading, so the error
// describes that member alone.
Expected<ImmuneEvent> immuneEventFromJson(const json::Value& value)
{
    if (!value.is_object())
        return fail("immune event: expected a JSON object");
    auto idText = KIV_TRY(json::string(value, "id"));
    auto id = Uuid::parse(idText);
    if (!id)
        return fail("immune event: \"id\" is not a UUID");
    // Each member is read into a local first: returning early from inside
    // an aggregate initialiser would skip destroying the members already
    // built.
    auto timestamp = KIV_TRY(time::parseIso8601(KIV_TRY(json::string(value, "timestamp"))));
    auto source = KIV_TRY(enumMember<ImmuneSource>(value, "source", immuneSourceFromText));
    auto severity = KIV_TRY(enumMember<ImmuneSeverity>(value, "severity", immuneSeverityFromText));
    auto kind = KIV_TRY(json::string(value, "kind"));
    auto message = KIV_TRY(json::string(value, "message"));
    auto context = KIV_TRY(contextMember(value));
    auto fingerprint = KIV_TRY(json::string(value, "fingerprint"));
    auto triage = KIV_TRY(enumMember<ImmuneTriage>(value, "triage", immuneTriageFromText));
    auto attemptCount = KIV_TRY(json::integer(value, "attemptCount"));
    return ImmuneEvent {
        .id = *id,
        .timestamp = timestamp,
        .source = source,
        .severity = severity,
        .kind = std::move(kind),
        .message = std::move(message),
        .context = std::move(context),
        .fingerprint = std::move(fingerprint),
        .triage = triage,
        .attemptCount = attemptCount,
    };
}

} // namespace kiv::immune
