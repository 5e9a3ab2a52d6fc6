#pragma once

#include "KivText/Regex.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::safety {

// The personal-data detectors, in the order every level applies them.
enum class PIIPattern {
    email,
    phone,
    ssn,
    creditCard,
    address,
    name,
    zipCode,
    ipAddress,
    accountNumber,
    routingNumber,
    medicalRecord,
};

inline constexpr PIIPattern kAllPIIPatterns[] = { PIIPattern::email, PIIPattern::phone, PIIPattern::ssn,
    PIIPattern::creditCard, PIIPattern::address, PIIPattern::name, PIIPattern::zipCode, PIIPattern::ipAddress,
    PIIPattern::accountNumber, PIIPattern::routingNumber, PIIPattern::medicalRecord };

std::string_view rawValue(PIIPattern pattern);
std::optional<PIIPattern> piiPatternFromRawValue(std::string_view raw);
std::string_view placeholder(PIIPattern pattern);
// The detector's compiled expression; nothing when it did not compile. All
// are case-insensitive except `name`, which only takes two capitalised words.
const text::Regex* detectorRegex(PIIPattern pattern);

enum class FilterLevel { off = 0, basic = 1, standard = 2, strict = 3 };

std::optional<FilterLevel> filterLevelFromRawValue(std::int64_t raw);
std::span<const PIIPattern> patterns(FilterLevel level);

// Replaces personal data in outbound chat requests by numbered placeholders
// and puts the values back into replies. One map of value -> placeholder
// serves every request until `clearMap`. Calls run one at a time.
class PrivacyFilter {
public:
    static constexpr std::string_view userDefaultsKey = "privacyFilterLevel";
    static constexpr int patternsTracked = 11;

    // The level kept in the settings: 1 to 3 as stored, anything else standard.
    static FilterLevel configuredLevel(const defaults::UserDefaults& settings);
    static Expected<void> setConfiguredLevel(defaults::UserDefaults& settings, FilterLevel level);

    // The chat-completions format: "messages" with string or part-array content.
    nlohmann::json filterRequest(nlohmann::json request, FilterLevel level);
    // The Messages API format: content blocks and a top-level "system" string.
    nlohmann::json filterAnthropicRequest(nlohmann::json request, FilterLevel level);
    // The Gemini format: "contents" with "parts" and "systemInstruction".
    nlohmann::json filterGeminiRequest(nlohmann::json request, FilterLevel level);

    std::string restoreResponse(std::string text);
    void clearMap();
    std::map<std::string, std::int64_t> getStats();

private:
    enum class MessageFormat { chatCompletions, messagesApi };

    nlohmann::json filterMessages(nlohmann::json request, FilterLevel level, MessageFormat format);
    nlohmann::json filterMessage(nlohmann::json message, FilterLevel level);
    nlohmann::json filterAnthropicMessage(nlohmann::json message, FilterLevel level);
    nlohmann::json filterGeminiPart(nlohmann::json part, FilterLevel level);
    std::string redact(std::string text, FilterLevel level);
    std::string redactPattern(std::string text, PIIPattern pattern);

    std::mutex m_mutex;
    std::map<std::string, std::string> m_redactionMap;
};

// Whether `value` is a JSON array whose elements are all objects.
bool isArrayOfObjects(const nlohmann::json& value);

// Replaces the member `key` of `object` by `rewrite` of it when it is a text.
template <typename Rewrite>
void rewriteStringField(nlohmann::json& object, std::string_view key, const Rewrite& rewrite)
{
    if (auto field = object.find(key); field != object.end() && field->is_string())
        *field = rewrite(field->template get<std::string>());
}

// Rewrites the texts of a chat message: its content when that is a text,
// else the text members `blockKeys` of each block of its content. Anything
// else in the message stays as it is.
template <typename Rewrite>
void rewriteMessageTexts(nlohmann::json& message, std::initializer_list<std::string_view> blockKeys, const Rewrite& rewrite)
{
    auto content = message.find("content");
    if (content == message.end())
        return;
    if (content->is_string()) {
        *content = rewrite(content->template get<std::string>());
        return;
    }
    if (!isArrayOfObjects(*content))
        return;
    for (nlohmann::json& block : *content)
        for (auto key : blockKeys)
            rewriteStringField(block, key, rewrite);
}

} // namespace kiv::safety
