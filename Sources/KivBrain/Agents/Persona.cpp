/*
 * Turns agent JSON into Persona values and back. Each decoder first parses the bytes into an
 * object, then reads its members through small typed helpers that keep three cases apart: absent
 * or null, wrong type, and a usable value. The first error ends the decoding and is returned with
 * the name of the key at fault. decodePersonaOrLegacy tries the strict form first and then the
 * older, looser record, whose gaps toPersona fills. The probes read just a few members, so they
 * also work on objects that would not decode as a persona. No state is kept between calls.
 */
#include "KivBrain/Agents/Persona.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <fmt/format.h>
#include "KivBase/NlohmannJson.h"

#include <limits>
#include <utility>

namespace kiv::brain {

namespace {

constexpr std::string_view foregroundText = "foreground";
constexpr std::string_view backgroundText = "background";
// "YYYY-MM-DDTHH:MM:SS"
constexpr std::size_t dateTimeLength = 19;

// Reads exactly `count` ASCII digits, so signs, spaces and shorter numbers are refused. The
// callers ask for two or four digits, which an int holds easily: "07" gives 0, then 0 * 10 + 7 =
// 7.
std::optional<int> digitsAt(std::string_view text, std::size_t position, std::size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t index = position; index < position + count; ++index) {
        const char c = text[index];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The zone designator after the seconds, as seconds east of UTC.
std::optional<int> zoneOffsetSeconds(std::string_view zone)
{
    if (zone == "Z")
        return 0;
    // Six characters is the form "+02:00" and five is "+0200". Hours alone, as in "+02", are
    // refused.
    if (zone.size() != 6 && zone.size() != 5)
        return std::nullopt;
    const int sign = zone[0] == '+' ? 1 : zone[0] == '-' ? -1 : 0;
    if (sign == 0)
        return std::nullopt;
    const bool withColon = zone.size() == 6;
    if (withColon && zone[3] != ':')
        return std::nullopt;
    auto hours = digitsAt(zone, 1, 2);
    // Without the colon the minutes start one place earlier, at index 3 instead of 4.
    auto minutes = digitsAt(zone, withColon ? 4 : 3, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return sign * (*hours * 3600 + *minutes * 60);
}

Expected<nlohmann::json> parseObject(std::string_view bytes)
{
    auto parsed = kiv::json::parse(bytes);
    if (!parsed)
        return fail("the data is not valid JSON: " + parsed.error().message);
    auto value = std::move(*parsed);
    if (!value.is_object())
        return fail("the data is not a JSON object");
    return value;
}

// A member that is present and not null.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null())
        return nullptr;
    // The pointer leads into `object` and is valid only while that object lives unchanged; the
    // helpers below finish with it before they return.
    return &*found;
}

Error wrongType(std::string_view key, std::string_view expected)
{
    return Error { fmt::format("\"{}\" must be {}", key, expected) };
}

Error missingKey(std::string_view key)
{
    return Error { "missing key \"" + std::string(key) + "\"" };
}

// An absent or null member is an empty optional and no error, while an empty string counts as
// present. Callers that treat blank text as missing, like toPersona, have to check for it
// themselves.
Expected<std::optional<std::string>> optionalText(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return std::unexpected(wrongType(key, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

Expected<std::string> requiredText(const nlohmann::json& object, std::string_view key)
{
    auto text = KIV_TRY(optionalText(object, key));
    if (!text)
        return std::unexpected(missingKey(key));
    return std::move(*text);
}

Expected<std::optional<PersonaTime>> optionalDate(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::optional<PersonaTime>();
    if (!value->is_string())
        return std::unexpected(wrongType(key, "an ISO 8601 date string"));
    auto time = parseISO8601Seconds(value->get_ref<const std::string&>());
    if (!time)
        return std::unexpected(Error { fmt::format("\"{}\" is not an ISO 8601 date with whole seconds: {}", key, value->get_ref<const std::string&>()) });
    return std::optional<PersonaTime>(*time);
}

Expected<std::optional<std::vector<std::string>>> optionalTextList(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::optional<std::vector<std::string>>();
    if (!value->is_array())
        return std::unexpected(wrongType(key, "an array of strings"));
    // One element of another type fails the whole list, so a list is never shortened silently. An
    // empty array yields a list that is present but has no entries, unlike an absent member.
    std::vector<std::string> list;
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::unexpected(wrongType(key, "an array of strings"));
        list.push_back(element.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(list));
}

Expected<std::optional<AgentKind>> optionalKind(const nlohmann::json& object)
{
    auto text = KIV_TRY(optionalText(object, "kind"));
    if (!text)
        return std::optional<AgentKind>();
    // An unknown word is an error and does not fall back to foreground; only an absent or null
    // kind leaves the choice to the caller.
    auto kind = agentKindFromRawText(*text);
    if (!kind)
        return std::unexpected(Error { "\"kind\" must be \"foreground\" or \"background\", not \"" + *text + "\"" });
    return std::optional<AgentKind>(*kind);
}

Expected<std::optional<bool>> optionalBool(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::optional<bool>();
    if (!value->is_boolean())
        return std::unexpected(wrongType(key, "true or false"));
    return std::optional<bool>(value->get<bool>());
}

Expected<std::optional<std::int64_t>> optionalWholeNumber(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = member(object, key);
    if (!value)
        return std::optional<std::int64_t>();
    // The library counts unsigned values as integers too, and one above the signed maximum would
    // change its value in the conversion below. So 9223372036854775807 passes, 9223372036854775808
    // is refused, and so is a floating-point 5.0.
    if (!value->is_number_integer() || (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        return std::unexpected(wrongType(key, "a whole number"));
    return std::optional<std::int64_t>(value->get<std::int64_t>());
}

// The first candidate that is present and has at least one character.
std::optional<std::string> firstNonEmpty(std::initializer_list<const std::optional<std::string>*> candidates)
{
    // The order of the candidates is their priority. A text of spaces alone is not empty and wins
    // over later ones.
    for (const auto* candidate : candidates)
        if (*candidate && !(*candidate)->empty())
            return **candidate;
    return std::nullopt;
}

} // namespace

std::string_view rawText(AgentKind kind)
{
    return kind == AgentKind::background ? backgroundText : foregroundText;
}

std::optional<AgentKind> agentKindFromRawText(std::string_view text)
{
    if (text == foregroundText)
        return AgentKind::foreground;
    if (text == backgroundText)
        return AgentKind::background;
    return std::nullopt;
}

std::optional<PersonaTime> parseISO8601Seconds(std::string_view text)
{
    using namespace std::chrono;
    // At least one character must follow the seconds, so a time without a zone is refused. The
    // check also makes the fixed indexes below valid.
    if (text.size() <= dateTimeLength)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto yearValue = digitsAt(text, 0, 4);
    auto monthValue = digitsAt(text, 5, 2);
    auto dayValue = digitsAt(text, 8, 2);
    auto hourValue = digitsAt(text, 11, 2);
    auto minuteValue = digitsAt(text, 14, 2);
    auto secondValue = digitsAt(text, 17, 2);
    // Whatever follows the seconds must be a zone. A fraction such as ".123Z" lands here too and
    // is refused, since it starts with neither a sign nor "Z".
    auto offset = zoneOffsetSeconds(text.substr(dateTimeLength));
    if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue || !offset)
        return std::nullopt;
    // A leap second written as 60 and the hour 24 are both refused.
    if (*hourValue > 23 || *minuteValue > 59 || *secondValue > 59)
        return std::nullopt;
    const year_month_day date { year { *yearValue }, month { static_cast<unsigned>(*monthValue) }, day { static_cast<unsigned>(*dayValue) } };
    // Catches months outside 1 to 12 and days the month does not have, such as 30 February, with
    // leap years taken into account.
    if (!date.ok())
        return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 11:00:00+02:00
    // becomes 09:00:00 UTC.
    return sys_days(date) + hours { *hourValue } + minutes { *minuteValue } + seconds { *secondValue } - seconds { *offset };
}

// The strict form: every text below must be present, though it may be empty, and the first one
// that fails decides the error. Members not named here are ignored, so the runtime flags in the
// same JSON do no harm but are not carried into the Persona either.
Expected<Persona> decodePersona(std::string_view bytes)
{
    const nlohmann::json object = KIV_TRY(parseObject(bytes));
    Persona persona;
    persona.id = KIV_TRY(requiredText(object, "id"));
    persona.displayName = KIV_TRY(requiredText(object, "displayName"));
    persona.description = KIV_TRY(requiredText(object, "description"));
    persona.voice = KIV_TRY(requiredText(object, "voice"));
    persona.preferredModel = KIV_TRY(requiredText(object, "preferredModel"));
    persona.personaPrompt = KIV_TRY(requiredText(object, "personaPrompt"));
    auto createdAt = KIV_TRY(optionalDate(object, "createdAt"));
    // optionalDate reports an absent date as no error, so the strict form has to insist on it
    // here; a legacy record may go without.
    if (!createdAt)
        return std::unexpected(missingKey("createdAt"));
    persona.createdAt = *createdAt;
    persona.toolAllowList = KIV_TRY(optionalTextList(object, "toolAllowList"));
    persona.kind = KIV_TRY(optionalKind(object)).value_or(AgentKind::foreground);
    return persona;
}

Expected<std::string> encodePersona(const Persona& persona)
{
    nlohmann::json object {
        { "id", persona.id },
        { "displayName", persona.displayName },
        { "description", persona.description },
        { "voice", persona.voice },
        { "preferredModel", persona.preferredModel },
        { "personaPrompt", persona.personaPrompt },
        { "createdAt", time::iso8601(persona.createdAt) },
        { "kind", rawText(persona.kind) },
    };
    // Written only when there is a list, so that no list and an empty list stay distinct when the
    // JSON is decoded again.
    if (persona.toolAllowList)
        object["toolAllowList"] = *persona.toolAllowList;
    auto text = kiv::json::checkedDump(object, kiv::json::Layout::pretty);
    if (!text)
        return fail("persona cannot be written as JSON: " + text.error().message);
    return text;
}

// Fills every gap, so the conversion cannot fail. Blank texts count as missing: with an empty
// displayName and the name "Mira" the persona is called "Mira", and with neither it takes its id
// as the name.
Persona LegacyPersona::toPersona(std::string_view modelWhenNone) const
{
    Persona persona;
    persona.id = id;
    persona.displayName = firstNonEmpty({ &displayName, &name }).value_or(id);
    persona.description = firstNonEmpty({ &description, &role }).value_or("");
    persona.voice = firstNonEmpty({ &voice, &elevenLabsVoiceID, &piperVoiceID, &systemVoiceIdentifier, &voiceEngine })
                        .value_or(std::string(legacyDefaultVoice));
    // Used as given: if modelWhenNone is empty too, the persona ends up with an empty model.
    persona.preferredModel = firstNonEmpty({ &preferredModel }).value_or(std::string(modelWhenNone));
    persona.personaPrompt = firstNonEmpty({ &personaPrompt, &customInstructions }).value_or("");
    // A record without a date gets the zero of the clock, the start of 1970 in UTC, rather than
    // the present time, so repeated loads agree.
    persona.createdAt = createdAt.value_or(PersonaTime {});
    persona.toolAllowList = toolAllowList;
    persona.kind = kind.value_or(AgentKind::foreground);
    return persona;
}

Expected<LegacyPersona> decodeLegacyPersona(std::string_view bytes)
{
    const nlohmann::json object = KIV_TRY(parseObject(bytes));
    LegacyPersona legacy;
    legacy.id = KIV_TRY(requiredText(object, "id"));
    // Pairs each key with the address of the field it fills, so `legacy` must stay where it is
    // until the loop is done. A new optional text needs a line here, or it is never read.
    const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
        { "name", &legacy.name },
        { "displayName", &legacy.displayName },
        { "role", &legacy.role },
        { "description", &legacy.description },
        { "customInstructions", &legacy.customInstructions },
        { "personaPrompt", &legacy.personaPrompt },
        { "preferredModel", &legacy.preferredModel },
        { "voice", &legacy.voice },
        { "voiceEngine", &legacy.voiceEngine },
        { "elevenLabsVoiceID", &legacy.elevenLabsVoiceID },
        { "piperVoiceID", &legacy.piperVoiceID },
        { "systemVoiceIdentifier", &legacy.systemVoiceIdentifier },
    };
    for (const auto& [key, field] : texts)
        *field = KIV_TRY(optionalText(object, key));
    legacy.createdAt = KIV_TRY(optionalDate(object, "createdAt"));
    legacy.toolAllowList = KIV_TRY(optionalTextList(object, "toolAllowList"));
    legacy.kind = KIV_TRY(optionalKind(object));
    return legacy;
}

// The legacy form requires only an id, so a persona that lacks, say, its voice is still accepted
// that way. modelWhenNone matters on that path alone: an object that passes the strict form with
// an empty preferredModel keeps it empty.
Expected<Persona> decodePersonaOrLegacy(std::string_view bytes, std::string_view modelWhenNone)
{
    auto persona = decodePersona(bytes);
    if (persona)
        return persona;
    auto legacy = decodeLegacyPersona(bytes);
    if (legacy)
        return legacy->toPersona(modelWhenNone);
    // When both forms fail, the error of the strict one is returned, so the message speaks of the
    // current format.
    return persona;
}

// Needs no id or other member: an empty object gives foreground, while an unknown kind is an
// error.
Expected<AgentKind> probeAgentKind(std::string_view bytes)
{
    const nlohmann::json object = KIV_TRY(parseObject(bytes));
    return KIV_TRY(optionalKind(object)).value_or(AgentKind::foreground);
}

Expected<std::string> probeAgentID(std::string_view bytes)
{
    const nlohmann::json object = KIV_TRY(parseObject(bytes));
    return requiredText(object, "id");
}

// Absent flags stay empty instead of taking a default, so the caller can tell "not set" from "set
// to the default". One flag of the wrong type fails the whole probe, including flags already read.
Expected<RuntimeFlagsProbe> probeRuntimeFlags(std::string_view bytes)
{
    const nlohmann::json object = KIV_TRY(parseObject(bytes));
    RuntimeFlagsProbe probe;
    probe.accessLevel = KIV_TRY(optionalWholeNumber(object, "accessLevel"));
    probe.alwaysUseCloud = KIV_TRY(optionalBool(object, "alwaysUseCloud"));
    probe.autonomyEnabled = KIV_TRY(optionalBool(object, "autonomyEnabled"));
    return probe;
}

} // namespace kiv::brain
