/*
 * Swaps personal data found by regular expressions in chat requests for numbered placeholders, and
 * swaps the placeholders in a reply back. The request methods walk their format's JSON down to its
 * text members and hand each text to redact, which runs the level's detectors over it in turn.
 * redactPattern records value and placeholder in m_redactionMap, and restoreResponse reads that
 * map the other way round. Public methods that use the map take m_mutex; the private helpers rely
 * on it being held. A reply can be restored only while the map still has the entries made for its
 * request.
 */
#include "KivSafety/PrivacyFilter.h"

#include "KivSafety/TextReplacement.h"
#include "KivUserDefaults/UserDefaults.h"

#include <algorithm>

namespace kiv::safety {

namespace {

struct Detector {
    PIIPattern pattern;
    std::string_view rawValue;
    std::string_view regex;
    std::string_view placeholder;
};

// Rows stand in the order of the PIIPattern enumerators, because detector and detectorRegex use
// the enumerator's number as the index. A new pattern needs its row at the same position, or every
// later pattern gets its neighbour's expression and placeholder.
constexpr Detector kDetectors[] = {
    { PIIPattern::email, "email", R"re(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Z|a-z]{2,}\b)re", "[EMAIL_REDACTED]" },
    { PIIPattern::phone, "phone", R"re(\b(\+?1[-.\s]?)?(\([0-9]{3}\)|[0-9]{3})[-.\s]?[0-9]{3}[-.\s]?[0-9]{4}\b)re", "[PHONE_REDACTED]" },
    { PIIPattern::ssn, "ssn", R"re(\b\d{3}[-\s]?\d{2}[-\s]?\d{4}\b)re", "[SSN_REDACTED]" },
    { PIIPattern::creditCard, "creditCard", R"re(\b\d{4}[-\s]?\d{4}[-\s]?\d{4}[-\s]?\d{4}\b)re", "[CARD_REDACTED]" },
    { PIIPattern::address, "address", R"re(\b\d+\s+[A-Za-z0-9\s]+(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Circle|Cir|Way|Trail|Terrace|Place|Pl)\b)re", "[ADDRESS_REDACTED]" },
    { PIIPattern::name, "name", R"re(\b[A-Z][a-z]+\s+[A-Z][a-z]+\b)re", "[NAME_REDACTED]" },
    { PIIPattern::zipCode, "zipCode", R"re(\b\d{5}(?:-\d{4})?\b)re", "[ZIP_REDACTED]" },
    { PIIPattern::ipAddress, "ipAddress", R"re(\b(?:\d{1,3}\.){3}\d{1,3}\b)re", "[IP_REDACTED]" },
    { PIIPattern::accountNumber, "accountNumber", R"re(\b(?:account|acct)[\s#:]*\d{4,}\b)re", "[ACCOUNT_REDACTED]" },
    { PIIPattern::routingNumber, "routingNumber", R"re(\b\d{9}\b)re", "[ROUTING_REDACTED]" },
    { PIIPattern::medicalRecord, "medicalRecord", R"re(\b(?:MRN|medical record)[\s#:]*\d+\b)re", "[MRN_REDACTED]" },
};

const Detector& detector(PIIPattern pattern) { return kDetectors[static_cast<std::size_t>(pattern)]; }

// Compiled once. Under case-insensitive matching the name pattern would take
// any two adjacent words, so it alone keeps its capitals.
const std::vector<std::optional<text::Regex>>& compiledDetectors()
{
    static const std::vector<std::optional<text::Regex>> compiled = [] {
        std::vector<std::optional<text::Regex>> regexes;
        for (const Detector& entry : kDetectors) {
            const text::RegexCase letterCase = entry.pattern == PIIPattern::name ? text::RegexCase::sensitive : text::RegexCase::insensitive;
            Expected<text::Regex> regex = text::Regex::compile(entry.regex, letterCase);
            // An expression that does not compile still takes up a slot, so the index stays equal
            // to the enumerator's number.
            regexes.push_back(regex ? std::optional(std::move(*regex)) : std::nullopt);
        }
        return regexes;
    }();
    return compiled;
}

// The order matters as well as the choice: redact applies a list from left to right, and an
// earlier pattern takes the text away from a later one.
constexpr PIIPattern kBasic[] = { PIIPattern::email, PIIPattern::phone, PIIPattern::ssn, PIIPattern::creditCard };
constexpr PIIPattern kStandard[] = { PIIPattern::email, PIIPattern::phone, PIIPattern::ssn, PIIPattern::creditCard,
    PIIPattern::address, PIIPattern::name };

} // namespace

std::string_view rawValue(PIIPattern pattern) { return detector(pattern).rawValue; }

// The comparison is exact, so "creditCard" is found and "creditcard" gives nothing.
std::optional<PIIPattern> piiPatternFromRawValue(std::string_view raw)
{
    for (const Detector& entry : kDetectors)
        if (entry.rawValue == raw)
            return entry.pattern;
    return std::nullopt;
}

std::string_view placeholder(PIIPattern pattern) { return detector(pattern).placeholder; }

const text::Regex* detectorRegex(PIIPattern pattern)
{
    // The pointer handed out refers to the function's static vector, so it stays valid between
    // calls and must not be deleted.
    const std::optional<text::Regex>& regex = compiledDetectors()[static_cast<std::size_t>(pattern)];
    return regex ? &*regex : nullptr;
}

std::optional<FilterLevel> filterLevelFromRawValue(std::int64_t raw)
{
    // The check has to come before the cast, which would turn a number such as 7 into a level
    // without an enumerator.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<FilterLevel>(raw);
}

// The spans refer to constant arrays that live as long as the program, so callers may keep them.
// Off gives an empty span, for which redact's loop does nothing.
std::span<const PIIPattern> patterns(FilterLevel level)
{
    switch (level) {
    case FilterLevel::off:
        return {};
    case FilterLevel::basic:
        return kBasic;
    case FilterLevel::standard:
        return kStandard;
    case FilterLevel::strict:
        return kAllPIIPatterns;
    }
    return {};
}

bool isArrayOfObjects(const nlohmann::json& value)
{
    // An empty array passes, since all_of holds for no elements; the callers' loops then have
    // nothing to do.
    return value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& element) { return element.is_object(); });
}

FilterLevel PrivacyFilter::configuredLevel(const defaults::UserDefaults& settings)
{
    const std::int64_t stored = settings.integerForKey(userDefaultsKey);
    // Zero is outside the accepted range, so a stored 0 reads as standard, just as a stored 7
    // does.
    if (stored >= 1 && stored <= 3)
        return static_cast<FilterLevel>(stored);
    return FilterLevel::standard;
}

Expected<void> PrivacyFilter::setConfiguredLevel(defaults::UserDefaults& settings, FilterLevel level)
{
    return settings.setInteger(userDefaultsKey, static_cast<std::int64_t>(level));
}

nlohmann::json PrivacyFilter::filterRequest(nlohmann::json request, FilterLevel level)
{
    return filterMessages(std::move(request), level, MessageFormat::chatCompletions);
}

nlohmann::json PrivacyFilter::filterAnthropicRequest(nlohmann::json request, FilterLevel level)
{
    return filterMessages(std::move(request), level, MessageFormat::messagesApi);
}

nlohmann::json PrivacyFilter::filterMessages(nlohmann::json request, FilterLevel level, MessageFormat format)
{
    if (level == FilterLevel::off || !request.is_object())
        return request;
    // Held for the whole request, so its placeholders are numbered without another call in
    // between. The mutex is not recursive: filterMessage, filterAnthropicMessage, redact and
    // redactPattern must not lock it again.
    std::lock_guard lock(m_mutex);
    if (auto messages = request.find("messages"); messages != request.end() && isArrayOfObjects(*messages))
        for (nlohmann::json& message : *messages)
            message = format == MessageFormat::chatCompletions ? filterMessage(std::move(message), level)
                                                               : filterAnthropicMessage(std::move(message), level);
    // Runs for both formats; a "system" member that is missing or not a string is left alone.
    rewriteStringField(request, "system", [&](std::string text) { return redact(std::move(text), level); });
    return request;
}

nlohmann::json PrivacyFilter::filterMessage(nlohmann::json message, FilterLevel level)
{
    rewriteMessageTexts(message, { "text" }, [&](std::string text) { return redact(std::move(text), level); });
    return message;
}

nlohmann::json PrivacyFilter::filterAnthropicMessage(nlohmann::json message, FilterLevel level)
{
    // A text block's text and a tool result's text content.
    rewriteMessageTexts(message, { "text", "content" }, [&](std::string text) { return redact(std::move(text), level); });
    return message;
}

nlohmann::json PrivacyFilter::filterGeminiRequest(nlohmann::json request, FilterLevel level)
{
    if (level == FilterLevel::off || !request.is_object())
        return request;
    // Taken once here for all parts, as filterGeminiPart reaches the shared map through redact
    // without locking.
    std::lock_guard lock(m_mutex);
    if (auto contents = request.find("contents"); contents != request.end() && isArrayOfObjects(*contents))
        for (nlohmann::json& content : *contents)
            if (auto parts = content.find("parts"); parts != content.end() && isArrayOfObjects(*parts))
                for (nlohmann::json& part : *parts)
                    part = filterGeminiPart(std::move(part), level);
    if (auto instruction = request.find("systemInstruction"); instruction != request.end() && instruction->is_object())
        if (auto parts = instruction->find("parts"); parts != instruction->end() && isArrayOfObjects(*parts))
            for (nlohmann::json& part : *parts)
                part = filterGeminiPart(std::move(part), level);
    return request;
}

nlohmann::json PrivacyFilter::filterGeminiPart(nlohmann::json part, FilterLevel level)
{
    // A part with a string "text" is finished here, and a function response beside it is not
    // looked at. Otherwise only functionResponse.response.result is rewritten, and only when it is
    // a string.
    if (auto text = part.find("text"); text != part.end() && text->is_string()) {
        *text = redact(text->get<std::string>(), level);
        return part;
    }
    auto function = part.find("functionResponse");
    if (function == part.end() || !function->is_object())
        return part;
    auto response = function->find("response");
    if (response == function->end() || !response->is_object())
        return part;
    if (auto result = response->find("result"); result != response->end() && result->is_string())
        *result = redact(result->get<std::string>(), level);
    return part;
}

std::string PrivacyFilter::redact(std::string text, FilterLevel level)
{
    // Each pattern sees the text as the earlier ones left it. In "acct 5551234567" under strict,
    // phone takes the ten digits first, and accountNumber then finds no digits after "acct".
    for (PIIPattern pattern : patterns(level))
        text = redactPattern(std::move(text), pattern);
    return text;
}

std::string PrivacyFilter::redactPattern(std::string text, PIIPattern pattern)
{
    const text::Regex* regex = detectorRegex(pattern);
    if (!regex)
        return text;
    std::vector<text::MatchRange> matches = regex->allMatches(text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const std::string value = text.substr(match->begin, match->end - match->begin);
        // A value seen before keeps its first placeholder, even when another pattern finds it this
        // time.
        auto known = m_redactionMap.find(value);
        if (known == m_redactionMap.end()) {
            // The map's size serves as the next number. It grows with each new value and single
            // entries are never removed, so no number repeats until clearMap.
            std::string replacement = std::string(placeholder(pattern)) + "_" + std::to_string(m_redactionMap.size());
            known = m_redactionMap.emplace(value, std::move(replacement)).first;
        }
        text.replace(match->begin, match->end - match->begin, known->second);
    }
    return text;
}

std::string PrivacyFilter::restoreResponse(std::string text)
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, std::string> byPlaceholder;
    // Placeholders are unique within the map, so turning it round loses no entry.
    for (const auto& [value, replacement] : m_redactionMap)
        byPlaceholder.emplace(replacement, value);
    // Longest first matters because "[EMAIL_REDACTED]_1" is also the beginning of
    // "[EMAIL_REDACTED]_12".
    return replaceLongestFirst(std::move(text), byPlaceholder);
}

void PrivacyFilter::clearMap()
{
    std::lock_guard lock(m_mutex);
    // Numbering starts again at 0, so clear only when no reply to an earlier request is still to
    // be restored.
    m_redactionMap.clear();
}

std::map<std::string, std::int64_t> PrivacyFilter::getStats()
{
    std::lock_guard lock(m_mutex);
    // Counts distinct values, not replacements: one address found five times adds one.
    return { { "redactions_count", static_cast<std::int64_t>(m_redactionMap.size()) }, { "patterns_tracked", patternsTracked } };
}

} // namespace kiv::safety
