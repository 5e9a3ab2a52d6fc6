/*
 * Turns paired devices and linked accounts into JSON objects and back. Writing leaves out optional
 * fields that hold nothing; reading treats an absent key and a null alike, and gives up the whole
 * record when a required key is missing or a known key has the wrong type. Dates go through one
 * pair of functions in both directions, so the format is settled in one place. Required readers
 * return the value itself, while optional readers fill an out parameter and return false for a bad
 * value, which lets the caller chain them.
 */
#include "KivPairing/PairingRecords.h"

namespace kiv::pairing {

namespace {

// "YYYY-MM-DDTHH:MM:SSZ"
constexpr std::size_t wholeSecondDateLength = 20;

// An empty optional writes no key at all rather than a null.
template <typename T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

void putOptionalDate(nlohmann::json& object, const char* key, const std::optional<TimePoint>& value)
{
    if (value)
        object[key] = pairingDateText(*value);
}

// The member when present and not null; `present` false when absent or null.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    // Points into `object`, so the result must not outlive it or be kept across a change to it.
    return &*found;
}

// False when the member exists with the wrong type.
bool readOptionalString(const nlohmann::json& object, const char* key, std::optional<std::string>& out)
{
    const auto* value = member(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

// A string that is not a valid pairing date fails the read just as a number would: "2025-01-31"
// gives false, not an unset date.
bool readOptionalDate(const nlohmann::json& object, const char* key, std::optional<TimePoint>& out)
{
    const auto* value = member(object, key);
    if (!value)
        return true;
    if (!value->is_string())
        return false;
    out = parsePairingDate(value->get_ref<const std::string&>());
    return out.has_value();
}

bool readOptionalStrings(const nlohmann::json& object, const char* key, std::optional<std::vector<std::string>>& out)
{
    const auto* value = member(object, key);
    if (!value)
        return true;
    if (!value->is_array())
        return false;
    // Collected in a local first, so one bad item leaves `out` untouched. An empty array ends as
    // an engaged, empty list, which toJSON writes back as [] and not as an absent key.
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string())
            return false;
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
    return true;
}

std::optional<std::string> requiredString(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<TimePoint> requiredDate(const nlohmann::json& object, const char* key)
{
    auto text = requiredString(object, key);
    if (!text)
        return std::nullopt;
    return parsePairingDate(*text);
}

} // namespace

// The text holds whole seconds only, so a moment with a fraction does not compare equal after
// being written and read back.
std::string pairingDateText(TimePoint moment) { return time::iso8601(moment, time::Precision::seconds); }

std::optional<TimePoint> parsePairingDate(std::string_view text)
{
    // The length is tested first, which makes back() and index 10 valid even for empty input.
    // "2025-01-31T12:00:00Z" has 20 characters with the 'T' at index 10; adding ".5" makes 22 and
    // is refused here, before the general parser could accept it.
    if (text.size() != wholeSecondDateLength || text.back() != 'Z' || text[10] != 'T')
        return std::nullopt;
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

nlohmann::json toJSON(const PairedDevice& device)
{
    nlohmann::json object { { "id", device.id }, { "name", device.name }, { "token", device.token },
        { "pairedAt", pairingDateText(device.pairedAt) } };
    putOptionalDate(object, "lastSeen", device.lastSeen);
    putOptional(object, "userID", device.userID);
    putOptional(object, "appleUserID", device.appleUserID);
    putOptional(object, "publicKey", device.publicKey);
    putOptionalDate(object, "expiresAt", device.expiresAt);
    putOptional(object, "meshNodeID", device.meshNodeID);
    putOptional(object, "meshKeyAgreementPublicKeyHex", device.meshKeyAgreementPublicKeyHex);
    putOptional(object, "relayEndpoints", device.relayEndpoints);
    putOptional(object, "tailscaleHostPort", device.tailscaleHostPort);
    return object;
}

nlohmann::json toJSON(const UserAccount& account)
{
    return { { "userID", account.userID }, { "email", account.email }, { "pairedAt", pairingDateText(account.pairedAt) },
        { "lastValidated", pairingDateText(account.lastValidated) } };
}

std::optional<PairedDevice> pairedDeviceFromJSON(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto id = requiredString(object, "id");
    auto name = requiredString(object, "name");
    auto token = requiredString(object, "token");
    auto pairedAt = requiredDate(object, "pairedAt");
    // Must precede the dereferences below. Empty strings pass: presence and type are checked, not
    // content.
    if (!id || !name || !token || !pairedAt)
        return std::nullopt;
    PairedDevice device;
    device.id = *id;
    device.name = *name;
    device.token = *token;
    device.pairedAt = *pairedAt;
    // The chain stops at the first bad value and leaves `device` half filled, which is harmless
    // because it is dropped as a whole. A new optional field needs a line here and one in toJSON,
    // or it is lost on the next save.
    bool ok = readOptionalDate(object, "lastSeen", device.lastSeen) && readOptionalString(object, "userID", device.userID)
        && readOptionalString(object, "appleUserID", device.appleUserID) && readOptionalString(object, "publicKey", device.publicKey)
        && readOptionalDate(object, "expiresAt", device.expiresAt) && readOptionalString(object, "meshNodeID", device.meshNodeID)
        && readOptionalString(object, "meshKeyAgreementPublicKeyHex", device.meshKeyAgreementPublicKeyHex)
        && readOptionalStrings(object, "relayEndpoints", device.relayEndpoints)
        && readOptionalString(object, "tailscaleHostPort", device.tailscaleHostPort);
    if (!ok)
        return std::nullopt;
    return device;
}

std::optional<UserAccount> userAccountFromJSON(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto userID = requiredString(object, "userID");
    auto email = requiredString(object, "email");
    auto pairedAt = requiredDate(object, "pairedAt");
    auto lastValidated = requiredDate(object, "lastValidated");
    if (!userID || !email || !pairedAt || !lastValidated)
        return std::nullopt;
    // Filled by position: the two strings and the two dates could be swapped without a compile
    // error, so the order must follow the struct's declaration.
    return UserAccount { *userID, *email, *pairedAt, *lastValidated };
}

} // namespace kiv::pairing
