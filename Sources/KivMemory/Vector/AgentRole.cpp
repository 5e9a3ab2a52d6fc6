/*
 * Decides how guarded a memory is and which party may read it. Classification turns a memory's
 * text and category into a sensitivity, and the read rule answers for a role and such a
 * sensitivity with yes or no. Roles travel as text under their raw names, and parsing compares
 * against the same function that produces those names, so both directions agree. Nothing here
 * keeps state.
 */
#include "KivMemory/Vector/AgentRole.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::memory {

namespace {

// Entries must be lower case, because they are searched for in lower-cased text. The array size
// must match the entries: a slot left over would be an empty phrase, which is found in every text
// and would make every text that gets this far restricted.
constexpr std::array<std::string_view, 37> kRestrictedPhrases {
    "salary", "income", "bank account", "account number", "routing number", "credit card", "debit card",
    "social security", "ssn", "tax id", "diagnosis", "medication", "prescription", "therapy", "therapist",
    "psychiatrist", "depression", "anxiety", "medical", "health condition", "insurance policy", "claim number",
    "password", "pin number", "net worth", "investment", "portfolio", "401k", "ira", "arrest", "lawsuit",
    "attorney", "legal case", "court order", "passport number", "driver's license", "birth certificate",
};

constexpr std::array<std::string_view, 30> kSensitivePhrases {
    "wife", "husband", "partner", "spouse", "girlfriend", "boyfriend", "daughter", "son", "child", "children",
    "mother", "father", "parent", "sister", "brother", "family", "divorce", "relationship", "home address",
    "lives at", "lives in", "moved to", "phone number", "email address", "date of birth", "birthday", "age is",
    "years old", "personal", "private",
};

template <size_t N>
bool containsAny(const std::string& text, const std::array<std::string_view, N>& phrases)
{
    return std::ranges::any_of(phrases, [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

} // namespace

std::string_view rawValue(AgentRole role)
{
    switch (role) {
    case AgentRole::directUser:
        return "directUser";
    case AgentRole::vello:
        return "vello";
    case AgentRole::kolgar:
        return "kolgar";
    case AgentRole::drevn:
        return "drevn";
    case AgentRole::background:
        return "background";
    case AgentRole::sharedExport:
        return "sharedExport";
    }
    // Reached only for a value that is none of the enumerators, such as a bad cast.
    return "directUser";
}

std::optional<AgentRole> agentRoleFromRaw(std::string_view raw)
{
    // A new role has to join allAgentRoles as well as the switch above, or its name would not
    // parse back.
    for (auto role : allAgentRoles) {
        if (rawValue(role) == raw)
            return role;
    }
    return std::nullopt;
}

std::string auditTag(AgentRole role)
{
    return "role:" + std::string(rawValue(role));
}

bool canRead(AgentRole role, MemorySensitivity sensitivity)
{
    // Each role has its own set of levels rather than a threshold, so a new sensitivity needs a
    // decision for each role. A role outside the enumerators reads nothing.
    switch (role) {
    case AgentRole::directUser:
        return true;
    case AgentRole::vello:
        return sensitivity != MemorySensitivity::restricted;
    case AgentRole::kolgar:
        return sensitivity != MemorySensitivity::sensitive;
    case AgentRole::drevn:
    case AgentRole::background:
        return sensitivity == MemorySensitivity::public_ || sensitivity == MemorySensitivity::internal_;
    case AgentRole::sharedExport:
        return sensitivity == MemorySensitivity::public_;
    }
    return false;
}

MemorySensitivity MemoryDecay::classifySensitivity(std::string_view text, std::string_view category)
{
    // These two categories settle the result before the text is looked at: an "identity" memory
    // that mentions a passport number is sensitive, not restricted.
    if (category == "identity")
        return MemorySensitivity::sensitive;
    if (category == "artifact")
        return MemorySensitivity::internal_;
    auto lowered = text::lowercased(text);
    // The stricter list goes first, so "My salary supports my wife", which matches both lists, is
    // restricted. A "fact" such as "Water boils at 100 degrees" matches neither and becomes
    // public.
    if (containsAny(lowered, kRestrictedPhrases))
        return MemorySensitivity::restricted;
    if (containsAny(lowered, kSensitivePhrases))
        return MemorySensitivity::sensitive;
    if (category == "technical" || category == "fact")
        return MemorySensitivity::public_;
    return MemorySensitivity::internal_;
}

} // namespace kiv::memory
