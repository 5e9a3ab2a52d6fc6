/*
 * Lets a caller read, patch and reset the program's settings through one table of paths, kinds and
 * limits. The schema, the state, the patch checks and the list of keys to restore are all built
 * from that table. A patch is checked in full before its first write, and both a patch and a
 * restore end by reading the state afresh, announcing it to the registry and returning it. Launch
 * at login, memory and the server port also involve the login item or the program's configuration,
 * so they take their own branches.
 */
#include "KivSettingsCore/SettingsAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivConfig/AppConfig.h"
#include "KivSettingsCore/GeneralSettings.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivUserDefaults/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kiv::settings {

namespace {

using appcontrol::KivAppControlError;
using appcontrol::KivAppValue;

enum class ValueKind {
    boolean,
    integer,
    number,
    text,
};

struct EnumCase {
    std::string_view value;
    std::string_view label;
};

// One row of the table. The limits count only for the integer and number kinds; switches and texts
// leave them at zero, and nothing compares them there.
struct ControlledSetting {
    std::string_view path;
    ValueKind kind;
    double min { 0 };
    double max { 0 };
    double step { 0 };
    // A text setting with cases takes only these values.
    std::vector<EnumCase> cases {};
};

// In schema order: the switches, the integer, the numbers, the texts.
const std::vector<ControlledSetting>& controlledSettings()
{
    // The vector is static and never changes, so the pointers findSetting returns stay valid. A
    // new row here is published, readable, patchable and restored without further code, unless its
    // value lives outside the plain defaults.
    static const std::vector<ControlledSetting> settings {
        { "kiv.dock.autoHide", ValueKind::boolean },
        { SettingsAppControl::kLaunchAtLoginKey, ValueKind::boolean },
        { "ai.qavo.kiv.voice.autoListen", ValueKind::boolean },
        { "ai.qavo.kiv.voice.keepAudioInBackground", ValueKind::boolean },
        { SettingsAppControl::kMemoryEnabledKey, ValueKind::boolean },
        { "ai.qavo.kiv.intelligence.systemPromptEnabled", ValueKind::boolean },
        { ServerPortSetting::kKey, ValueKind::integer, ServerPortSetting::kLowest, ServerPortSetting::kHighest, 1 },
        { "kiv.dock.iconSize", ValueKind::number, 15, 40, 1 },
        { "ai.qavo.kiv.voice.silenceThreshold", ValueKind::number, 0.1, 2.0, 0.05 },
        { "kiv.dock.magnificationLevel", ValueKind::number, 1.0, 2.5, 0.1 },
        { "kiv.dock.position", ValueKind::text, 0, 0, 0,
            { { "left", "Left" }, { "right", "Right" }, { "bottom", "Bottom" }, { "top", "Top" }, { "hidden", "Hidden" } } },
        { "ai.qavo.kiv.activeAgent", ValueKind::text },
        { "ai.qavo.kiv.voice.engine", ValueKind::text, 0, 0, 0, { { "kiv", "Kiv" }, { "system", "System" }, { "elevenlabs", "ElevenLabs" } } },
        { "ai.qavo.kiv.voice.elevenLabsVoiceID", ValueKind::text },
        { "ai.qavo.kiv.intelligence.systemPrompt", ValueKind::text },
    };
    return settings;
}

const ControlledSetting* findSetting(std::string_view path)
{
    const auto& settings = controlledSettings();
    auto found = std::find_if(settings.begin(), settings.end(), [&](const ControlledSetting& setting) { return setting.path == path; });
    // A null result means that the path is not a setting open to control; applyPatch turns it into
    // an unknown-parameter error.
    return found == settings.end() ? nullptr : &*found;
}

std::string labelFor(std::string_view path)
{
    std::string label(path);
    // Each prefix is erased wherever it occurs, not just at the front. "ai.qavo.kiv.voice.engine"
    // first becomes "kiv.voice.engine" and then "voice.engine". The search resumes at the place of
    // the erasure, so a repeat that moves up is found as well.
    for (std::string_view prefix : { "ai.qavo.", "kiv." })
        for (auto at = label.find(prefix); at != std::string::npos; at = label.find(prefix, at))
            label.erase(at, prefix.size());
    return label;
}

std::string_view typeName(ValueKind kind)
{
    // These names go into the type-mismatch error that a failed patch returns.
    switch (kind) {
    case ValueKind::boolean:
        return "bool";
    case ValueKind::integer:
        return "int";
    case ValueKind::number:
        return "double";
    case ValueKind::text:
        return "string";
    }
    return "string";
}

appcontrol::KivAppParamKind schemaKind(const ControlledSetting& setting)
{
    using Kind = appcontrol::KivAppParamKind;
    switch (setting.kind) {
    case ValueKind::boolean:
        return { Kind::Bool {} };
    case ValueKind::integer:
        return { Kind::Int { static_cast<std::int64_t>(setting.min), static_cast<std::int64_t>(setting.max), static_cast<std::int64_t>(setting.step) } };
    case ValueKind::number:
        return { Kind::Double { setting.min, setting.max, setting.step } };
    case ValueKind::text:
        break;
    }
    // A text setting is published as free text unless it has cases, in which case it becomes a
    // choice among them. This must agree with inRange, which uses the same test on `cases` to
    // decide what a patch may hold.
    if (setting.cases.empty())
        return { Kind::String {} };
    Kind::Enumeration enumeration;
    for (const auto& enumCase : setting.cases)
        enumeration.cases.push_back({ std::string(enumCase.value), std::string(enumCase.label), std::nullopt });
    return { enumeration };
}

// The value as it would be stored, or nothing when its type is wrong.
std::optional<KivAppValue> typed(const ControlledSetting& setting, const KivAppValue& value)
{
    switch (setting.kind) {
    case ValueKind::boolean:
        return value.asBool() ? std::optional(value) : std::nullopt;
    case ValueKind::integer:
        return value.asInt() ? std::optional(value) : std::nullopt;
    case ValueKind::number:
        // A whole number is welcome where a fraction is allowed and is widened, so 24 for the icon
        // size becomes 24.0. The integer kind offers no such conversion.
        if (auto* integer = value.asInt())
            return KivAppValue(static_cast<double>(*integer));
        return value.asDouble() ? std::optional(value) : std::nullopt;
    case ValueKind::text:
        return value.asString() ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

bool inRange(const ControlledSetting& setting, const KivAppValue& value)
{
    // Both limits are inclusive, so an icon size of 15 or 40 passes. The step is not checked here;
    // it only goes into the schema, and 15.5 passes too.
    if (auto* integer = value.asInt())
        return *integer >= setting.min && *integer <= setting.max;
    if (auto* number = value.asDouble())
        return std::isfinite(*number) && *number >= setting.min && *number <= setting.max;
    // Free text passes whatever it holds, even when empty. With cases the match is exact: "left"
    // is taken and "Left", its label, is not.
    if (auto* text = value.asString())
        return setting.cases.empty()
            || std::any_of(setting.cases.begin(), setting.cases.end(), [&](const EnumCase& enumCase) { return enumCase.value == *text; });
    // Booleans end up here, having no range to check.
    return true;
}

Expected<void> couldNotSave(const Expected<void>& written)
{
    // Success passes through unchanged; a failure gets a prefix that tells the caller the value
    // was acceptable but could not be written.
    if (written)
        return {};
    return fail("Could not save: " + written.error().message);
}

} // namespace

SettingsAppControl::SettingsAppControl(Dependencies dependencies)
    : m_deps(dependencies)
{
}

std::vector<std::string> SettingsAppControl::restoredKeys()
{
    std::vector<std::string> keys;
    // The memory switch is known to callers by its own path, but its value is kept under the
    // configuration's key, so that key is the one to clear.
    for (const auto& setting : controlledSettings())
        keys.emplace_back(setting.path == kMemoryEnabledKey ? config::keys::memoryEnabled : setting.path);
    // The port the program listens on goes back to the default with the field's.
    keys.emplace_back(config::keys::serverPort);
    return keys;
}

appcontrol::KivAppSchema SettingsAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.version = 1;
    // Parameters appear in table order, under the same paths that getState and applyPatch use, so
    // a caller can send back a path it read here.
    for (const auto& setting : controlledSettings())
        schema.params.push_back({ std::string(setting.path), labelFor(setting.path), std::nullopt, schemaKind(setting) });
    schema.actions.push_back({ std::string(kRestoreDefaults), "Restore Defaults",
        "Clear every key Settings owns, falling back to its built-in defaults.", {} });
    return schema;
}

Expected<appcontrol::KivAppState> SettingsAppControl::getState()
{
    appcontrol::KivAppState state;
    auto& settings = m_deps.settings;
    for (const auto& setting : controlledSettings()) {
        // An absent key becomes a JSON null, which fails each type test below. Absent and wrongly
        // typed values therefore both read as false, 0, 0.0 or an empty text, and not as the
        // default that the program itself may use.
        auto stored = settings.objectForKey(setting.path).value_or(nullptr);
        auto path = std::string(setting.path);
        switch (setting.kind) {
        case ValueKind::boolean:
            // Memory is asked of the configuration, the same place applyPatch writes it to, so
            // that a read after a write agrees.
            if (setting.path == kMemoryEnabledKey)
                state[path] = m_deps.config.memoryEnabled();
            else
                state[path] = stored.is_boolean() && stored.get<bool>();
            break;
        case ValueKind::integer:
            state[path] = stored.is_number_integer() ? stored.get<std::int64_t>() : std::int64_t { 0 };
            break;
        case ValueKind::number:
            // is_number also accepts a stored whole number, which is read as a double.
            state[path] = stored.is_number() ? stored.get<double>() : 0.0;
            break;
        case ValueKind::text:
            state[path] = stored.is_string() ? stored.get<std::string>() : std::string();
            break;
        }
    }
    return state;
}

Expected<appcontrol::KivAppState> SettingsAppControl::applyPatch(const appcontrol::KivAppState& patch)
{
    // Collects the checked values first, so that one bad entry refuses the whole patch with
    // nothing written. Patching the icon size to 24 together with an unknown path leaves the icon
    // size as it was.
    std::vector<std::pair<const ControlledSetting*, KivAppValue>> writes;
    for (const auto& [path, value] : patch) {
        const auto* setting = findSetting(path);
        if (!setting)
            return KivAppControlError::unknownParam(path).failure();
        auto accepted = typed(*setting, value);
        if (!accepted)
            return KivAppControlError::typeMismatch(path, std::string(typeName(setting->kind))).failure();
        // The test uses the converted value, while the error carries the value as the caller sent
        // it.
        if (!inRange(*setting, *accepted))
            return KivAppControlError::outOfRange(path, value).failure();
        writes.emplace_back(setting, std::move(*accepted));
    }
    auto& settings = m_deps.settings;
    // The writes are not one transaction: if one fails, the method returns at once, the earlier
    // ones stay in place and no state is announced.
    for (const auto& [setting, value] : writes) {
        // The branch follows the type of the value, which typed() has already matched to the kind
        // of the setting.
        if (auto* flag = value.asBool()) {
            // The login item is changed before the flag is stored, so a failure there returns
            // early and the stored flag does not claim a change that did not happen.
            if (setting->path == kLaunchAtLoginKey)
                KIV_TRY(couldNotSave(m_deps.loginItem.setEnabled(*flag)));
            KIV_TRY(couldNotSave(setting->path == kMemoryEnabledKey ? m_deps.config.setMemoryEnabled(*flag) : settings.setBool(setting->path, *flag)));
        } else if (auto* integer = value.asInt()) {
            // The port has its own store because the configuration is involved besides the
            // defaults. Narrowing to 16 bits relies on inRange having kept the value between
            // kLowest and kHighest.
            if (setting->path == ServerPortSetting::kKey)
                KIV_TRY(couldNotSave(ServerPortSetting::store(settings, m_deps.config, static_cast<std::uint16_t>(*integer))));
            else
                KIV_TRY(couldNotSave(settings.setInteger(setting->path, *integer)));
        } else if (auto* number = value.asDouble()) {
            KIV_TRY(couldNotSave(settings.setDouble(setting->path, *number)));
        } else if (auto* text = value.asString()) {
            KIV_TRY(couldNotSave(settings.setString(setting->path, *text)));
        }
    }
    // An empty patch gets here as well, so it writes nothing but still announces the current
    // state.
    return announcedState();
}

Expected<appcontrol::KivAppState> SettingsAppControl::invoke(const std::string& action, const appcontrol::KivAppState& args)
{
    (void)args;
    // An unknown action is refused before anything is touched.
    if (action != kRestoreDefaults)
        return KivAppControlError::unknownAction(action).failure();
    // Launch at login falls back to off, so the autostart entry goes with it.
    KIV_TRY(couldNotSave(m_deps.loginItem.setEnabled(false)));
    // Keys are removed, not overwritten with default values, so a later read finds them absent. A
    // failure stops the loop, with the keys before it already gone and nothing announced.
    for (const auto& key : restoredKeys())
        KIV_TRY(couldNotSave(m_deps.settings.removeObject(key)));
    return announcedState();
}

Expected<appcontrol::KivAppState> SettingsAppControl::announcedState()
{
    // One snapshot serves both the registry and the caller, so the two see the same state. It is
    // read after the writes, and so shows what was stored and not what was asked for.
    auto state = KIV_TRY(getState());
    m_deps.registry.sendStateChange({ std::string(kAppId), state });
    return state;
}

} // namespace kiv::settings
