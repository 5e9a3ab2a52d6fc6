#include "KivSafety/DataShield.h"

#include "KivBase/Json.h"
#include "KivSafety/TextReplacement.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

namespace kiv::safety {

namespace {

constexpr std::array<std::string_view, 24> kPseudoNames { "Alex", "Sam", "Jordan", "Taylor", "Casey", "Riley", "Morgan",
    "Jamie", "Avery", "Quinn", "Parker", "Rowan", "Skyler", "Dakota", "Reese", "Emerson", "Finley", "Hayden", "Kendall",
    "Logan", "Peyton", "Sage", "Blake", "Drew" };
constexpr std::array<std::string_view, 9> kPseudoEmails { "user1@example.com", "user2@example.com", "user3@example.com",
    "contact1@example.com", "contact2@example.com", "contact3@example.com", "person1@example.com", "person2@example.com",
    "person3@example.com" };
constexpr std::array<std::string_view, 8> kPseudoPhones { "555-000-0001", "555-000-0002", "555-000-0003", "555-000-0004",
    "555-000-0005", "555-000-0006", "555-000-0007", "555-000-0008" };
constexpr std::array<std::string_view, 8> kPseudoAddresses { "100 Oak Street", "200 Maple Avenue", "300 Pine Road",
    "400 Cedar Lane", "500 Birch Drive", "600 Elm Court", "700 Willow Way", "800 Spruce Place" };

// Counted in characters, not bytes, so a two-letter match in any script is left in the text.
constexpr std::size_t kShortestShieldedMatch = 3;
constexpr std::string_view kLogSubsystem = "Privacy";

std::string_view spokenPhrase(PIIPattern pattern)
{
    switch (pattern) {
    case PIIPattern::email:
        return "their email";
    case PIIPattern::phone:
        return "their phone number";
    case PIIPattern::ssn:
        return "a social security number";
    case PIIPattern::creditCard:
        return "a credit card number";
    case PIIPattern::address:
        return "their address";
    case PIIPattern::name:
        return "someone";
    case PIIPattern::zipCode:
        return "a zip code";
    case PIIPattern::ipAddress:
        return "an IP address";
    case PIIPattern::accountNumber:
        return "an account number";
    case PIIPattern::routingNumber:
        return "a routing number";
    case PIIPattern::medicalRecord:
        return "a medical record number";
    }
    return "";
}

// Pads on the left only: 7 at width 4 gives "0007", while 12345 at width 4 stays "12345".
std::string zeroPadded(std::size_t number, std::size_t width)
{
    std::string digits = std::to_string(number);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

template <std::size_t N>
std::string fromPool(const std::array<std::string_view, N>& pool, std::size_t& index)
{
    // The post-increment moves the caller's session index on, so the next new value of that kind
    // takes the following pool entry.
    return std::string(pool[index++ % N]);
}

} // namespace

std::optional<ShieldLevel> shieldLevelFromRawValue(std::int64_t raw)
{
    // The range check has to come before the cast, which would accept any number: 3 gives maximum,
    // while 4 and -1 give nothing.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ShieldLevel>(raw);
}

std::string_view displayName(ShieldLevel level)
{
    switch (level) {
    case ShieldLevel::off:
        return "Off";
    case ShieldLevel::standard:
        return "Standard";
    case ShieldLevel::strict:
        return "Strict";
    case ShieldLevel::maximum:
        return "Maximum";
    }
    return "Off";
}

// Carries the number across unchanged, so the two enums must number their levels alike.
// Renumbering one of them alone would change which detectors run at a level.
FilterLevel privacyFilterLevel(ShieldLevel level) { return static_cast<FilterLevel>(static_cast<int>(level)); }

void to_json(nlohmann::json& out, const ShieldStats& stats)
{
    out = nlohmann::json { { "sessionPseudonyms", stats.sessionPseudonyms }, { "namesMapped", stats.namesMapped },
        { "emailsMapped", stats.emailsMapped }, { "phonesMapped", stats.phonesMapped },
        { "addressesMapped", stats.addressesMapped }, { "otherMapped", stats.otherMapped } };
}

// Handles two request layouts: a "messages" array, and "contents" with "systemInstruction", whose
// texts sit in "parts". A section that is absent or has another shape is passed through untouched.
// All sections fill the same map, so one unshield call covers the whole reply.
std::pair<nlohmann::json, RedactionMap> DataShield::shieldRequest(nlohmann::json request, ShieldLevel level, std::string_view provider)
{
    RedactionMap map;
    if (level == ShieldLevel::off || !request.is_object())
        return { std::move(request), std::move(map) };
    // Held for the whole request, so resetSession cannot clear the maps halfway and give one value
    // two pseudonyms within it.
    std::lock_guard lock(m_mutex);
    auto shield = [&](std::string text) { return shieldText(std::move(text), level, map); };
    if (auto messages = request.find("messages"); messages != request.end() && isArrayOfObjects(*messages))
        for (nlohmann::json& message : *messages)
            message = shieldMessage(std::move(message), level, map);
    if (auto contents = request.find("contents"); contents != request.end() && isArrayOfObjects(*contents))
        for (nlohmann::json& content : *contents)
            if (auto parts = content.find("parts"); parts != content.end() && isArrayOfObjects(*parts))
                for (nlohmann::json& part : *parts)
                    rewriteStringField(part, "text", shield);
    if (auto instruction = request.find("systemInstruction"); instruction != request.end() && instruction->is_object())
        if (auto parts = instruction->find("parts"); parts != instruction->end() && isArrayOfObjects(*parts))
            for (nlohmann::json& part : *parts)
                rewriteStringField(part, "text", shield);
    logShielded(map, provider);
    return { std::move(request), std::move(map) };
}

nlohmann::json DataShield::shieldMessage(nlohmann::json message, ShieldLevel level, RedactionMap& map)
{
    // System messages go out unchanged and add nothing to the map.
    if (json::stringIfPresent(message, "role") == "system")
        return message;
    rewriteMessageTexts(message, { "text", "content" }, [&](std::string text) { return shieldText(std::move(text), level, map); });
    return message;
}

std::string DataShield::pseudonymize(std::string text, ShieldLevel level, std::string_view provider)
{
    if (level == ShieldLevel::off)
        return text;
    std::lock_guard lock(m_mutex);
    // This map serves only the log line and is dropped on return, so the caller cannot undo the
    // result with unshield. The session maps still remember the values.
    RedactionMap map;
    text = shieldText(std::move(text), level, map);
    logShielded(map, provider);
    return text;
}

std::string DataShield::shieldText(std::string text, ShieldLevel level, RedactionMap& map)
{
    // Each detector runs over the text as the previous ones left it, so the order of the patterns
    // affects the result.
    for (PIIPattern pattern : patterns(privacyFilterLevel(level))) {
        const text::Regex* regex = detectorRegex(pattern);
        if (!regex)
            continue;
        std::vector<text::MatchRange> matches = regex->allMatches(text);
        // Goes from the last match to the first, because a replacement of another length shifts
        // everything behind it. With matches at 5-10 and 20-30, replacing the second leaves 5-10
        // correct. It also means that new values take pool entries in reverse order of appearance.
        for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
            const std::string value = text.substr(match->begin, match->end - match->begin);
            if (text::characterCount(value) < kShortestShieldedMatch)
                continue;
            text.replace(match->begin, match->end - match->begin, getPseudonym(value, pattern, map));
        }
    }
    return text;
}

std::string DataShield::getPseudonym(const std::string& value, PIIPattern type, RedactionMap& map)
{
    std::string pseudonym;
    // Searches all five maps whatever the type, so a value first seen by one detector keeps its
    // pseudonym when another detector finds it later.
    for (const auto* sessionMap : { &m_nameMap, &m_emailMap, &m_phoneMap, &m_addressMap, &m_genericMap })
        if (auto known = sessionMap->find(value); known != sessionMap->end()) {
            pseudonym = known->second;
            break;
        }
    if (pseudonym.empty())
        pseudonym = newPseudonym(value, type);
    // Values already known to the session go into this request's map as well,
    // so its reply is restored without the maps of earlier requests.
    map.replacements[pseudonym] = value;
    const std::string typeName(rawValue(type));
    // Types are listed once each, but the count below rises with every occurrence: one address
    // found three times gives one type, one replacement and a count of 3.
    if (std::ranges::find(map.detectedTypes, typeName) == map.detectedTypes.end())
        map.detectedTypes.push_back(typeName);
    ++map.detectedCount;
    return pseudonym;
}

std::string DataShield::newPseudonym(const std::string& value, PIIPattern type)
{
    // The kinds without a pool share this one counter. If the first such value is a social
    // security number it becomes "000-00-0001", and a credit card after it ends in 0002. The
    // caller has already checked that the value is unknown, so storing it adds a key and moves the
    // counter on.
    const std::size_t n = m_genericMap.size() + 1;
    std::string pseudonym;
    std::map<std::string, std::string>* sessionMap = &m_genericMap;
    switch (type) {
    case PIIPattern::name:
        pseudonym = fromPool(kPseudoNames, m_namePoolIndex);
        sessionMap = &m_nameMap;
        break;
    case PIIPattern::email:
        pseudonym = fromPool(kPseudoEmails, m_emailPoolIndex);
        sessionMap = &m_emailMap;
        break;
    case PIIPattern::phone:
        pseudonym = fromPool(kPseudoPhones, m_phonePoolIndex);
        sessionMap = &m_phoneMap;
        break;
    case PIIPattern::address:
        pseudonym = fromPool(kPseudoAddresses, m_addressPoolIndex);
        sessionMap = &m_addressMap;
        break;
    case PIIPattern::ssn:
        pseudonym = "000-00-" + zeroPadded(n, 4);
        break;
    case PIIPattern::creditCard:
        pseudonym = "0000-0000-0000-" + zeroPadded(n, 4);
        break;
    case PIIPattern::zipCode:
        pseudonym = "00000";
        break;
    case PIIPattern::ipAddress:
        pseudonym = "10.0.0." + std::to_string(n);
        break;
    case PIIPattern::accountNumber:
        pseudonym = "acct#" + zeroPadded(n, 6);
        break;
    case PIIPattern::routingNumber:
        pseudonym = "000000" + zeroPadded(n, 3);
        break;
    case PIIPattern::medicalRecord:
        pseudonym = "MRN#" + zeroPadded(n, 6);
        break;
    }
    (*sessionMap)[value] = pseudonym;
    return pseudonym;
}

void DataShield::logShielded(const RedactionMap& map, std::string_view provider)
{
    // An empty map means nothing was replaced, so requests without personal data leave no log
    // line.
    if (map.isEmpty())
        return;
    base::KIVLog::info(
        fmt::format("{} PII items pseudonymized [{}] \u2192 {}", map.detectedCount, fmt::join(map.detectedTypes, ", "), provider),
        kLogSubsystem);
}

std::string DataShield::unshield(std::string text, const RedactionMap& map)
{
    if (map.isEmpty())
        return text;
    return replaceLongestFirst(std::move(text), map.replacements);
}

std::string DataShield::unshieldChunk(std::string chunk, const RedactionMap& map) { return unshield(std::move(chunk), map); }

// One-way, and independent of the session: it takes no lock, records no mapping and has no minimum
// match length, unlike shieldText.
std::string DataShield::stripForTTS(std::string text, ShieldLevel level)
{
    for (PIIPattern pattern : patterns(privacyFilterLevel(level)))
        if (const text::Regex* regex = detectorRegex(pattern))
            text = regex->replaceAll(text, spokenPhrase(pattern)).text;
    return text;
}

void DataShield::resetSession()
{
    std::lock_guard lock(m_mutex);
    for (auto* sessionMap : { &m_nameMap, &m_emailMap, &m_phoneMap, &m_addressMap, &m_genericMap })
        sessionMap->clear();
    // The indices go back together with the maps, so the next new name is "Alex" again.
    // RedactionMaps already handed out are separate copies and still restore their replies.
    m_namePoolIndex = m_emailPoolIndex = m_phonePoolIndex = m_addressPoolIndex = 0;
}

ShieldStats DataShield::getStats()
{
    std::lock_guard lock(m_mutex);
    ShieldStats stats;
    stats.namesMapped = static_cast<int>(m_nameMap.size());
    stats.emailsMapped = static_cast<int>(m_emailMap.size());
    stats.phonesMapped = static_cast<int>(m_phoneMap.size());
    stats.addressesMapped = static_cast<int>(m_addressMap.size());
    stats.otherMapped = static_cast<int>(m_genericMap.size());
    // Counts distinct values in this session, not occurrences. otherMapped covers every kind
    // without a map of its own, such as card numbers and IP addresses.
    stats.sessionPseudonyms = stats.namesMapped + stats.emailsMapped + stats.phonesMapped + stats.addressesMapped + stats.otherMapped;
    return stats;
}

} // namespace kiv::safety
