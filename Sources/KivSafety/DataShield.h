#pragma once

#include "KivSafety/PrivacyFilter.h"

#include "KivBase/NlohmannJson.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::safety {

enum class ShieldLevel { off = 0, standard = 1, strict = 2, maximum = 3 };

inline constexpr ShieldLevel kAllShieldLevels[] = { ShieldLevel::off, ShieldLevel::standard, ShieldLevel::strict, ShieldLevel::maximum };

std::optional<ShieldLevel> shieldLevelFromRawValue(std::int64_t raw);
std::string_view displayName(ShieldLevel level);
FilterLevel privacyFilterLevel(ShieldLevel level);

// What one shielded request needs to turn the pseudonyms in its reply back.
struct RedactionMap {
    std::map<std::string, std::string> replacements; // pseudonym -> real value
    std::vector<std::string> detectedTypes; // detector raw values, first met first
    int detectedCount { 0 };
    bool isEmpty() const { return replacements.empty(); }
};

struct ShieldStats {
    int sessionPseudonyms { 0 };
    int namesMapped { 0 };
    int emailsMapped { 0 };
    int phonesMapped { 0 };
    int addressesMapped { 0 };
    int otherMapped { 0 };
    friend bool operator==(const ShieldStats&, const ShieldStats&) = default;
};
void to_json(nlohmann::json& json, const ShieldStats& stats);

// Puts realistic pseudonyms in place of personal data in outbound requests;
// the same value keeps its pseudonym for the whole session. Pseudonymised
// values never reach the log: it names counts and kinds only. Calls run one
// at a time.
class DataShield {
public:
    std::pair<nlohmann::json, RedactionMap> shieldRequest(nlohmann::json request, ShieldLevel level, std::string_view provider);
    std::string pseudonymize(std::string text, ShieldLevel level, std::string_view provider);
    static std::string unshield(std::string text, const RedactionMap& map);
    // One chunk of a streamed reply; a pseudonym split over two chunks stays.
    static std::string unshieldChunk(std::string chunk, const RedactionMap& map);
    // Detected values replaced by spoken phrases ("their email", "someone").
    static std::string stripForTTS(std::string text, ShieldLevel level);
    void resetSession();
    ShieldStats getStats();

private:
    nlohmann::json shieldMessage(nlohmann::json message, ShieldLevel level, RedactionMap& map);
    std::string shieldText(std::string text, ShieldLevel level, RedactionMap& map);
    std::string getPseudonym(const std::string& value, PIIPattern type, RedactionMap& map);
    std::string newPseudonym(const std::string& value, PIIPattern type);
    static void logShielded(const RedactionMap& map, std::string_view provider);

    std::mutex m_mutex;
    std::map<std::string, std::string> m_nameMap;
    std::map<std::string, std::string> m_emailMap;
    std::map<std::string, std::string> m_phoneMap;
    std::map<std::string, std::string> m_addressMap;
    std::map<std::string, std::string> m_genericMap;
    std::size_t m_namePoolIndex { 0 };
    std::size_t m_emailPoolIndex { 0 };
    std::size_t m_phonePoolIndex { 0 };
    std::size_t m_addressPoolIndex { 0 };
};

} // namespace kiv::safety
