/*
 * Answers the assistant's tools from a stored snapshot and turns their actions into notifications.
 * schema() declares the actions, currentState() renders the snapshot, and invoke() checks the
 * arguments, posts one notice and returns the state. Action and argument names are matched as
 * plain strings, so schema() and invoke() have to change together.
 */
#include "KivDesktop/VirUrodo/VirUrodoAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivNotifications/NotificationCenter.h"

#include <algorithm>

namespace kiv::desktop::mods {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

namespace {

// The text argument `name`, or a type mismatch naming it.
Expected<std::string> textArgument(const KivAppState& args, const std::string& name)
{
    auto found = args.find(name);
    // A missing argument and one that holds no string both end as a null pointer, so both give the
    // same mismatch error.
    const auto* text = found == args.end() ? nullptr : found->second.asString();
    if (!text)
        return KivAppControlError::typeMismatch(name, "string").failure();
    return *text;
}

} // namespace

VirUrodoAppControl::VirUrodoAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : ViewStateApp(registry, center)
{
}

appcontrol::KivAppSchema VirUrodoAppControl::schema() const
{
    using appcontrol::KivAppParamKind;
    appcontrol::KivAppSchema schema;
    schema.version = 1;
    schema.actions.push_back({ "refresh", "Refresh", "Reload installed modules from the registry.", {} });
    schema.actions.push_back({ "switch_tab", "Switch Tab", "Switch between \"yours\" (installed) and \"store\" (browse).",
        { { "tab", "Tab", std::nullopt,
            { KivAppParamKind::Enumeration { { { "yours", "Your Mods", std::nullopt }, { "store", "Store", std::nullopt } } } } } } });
    schema.actions.push_back({ "select_module", "Select Module", "Highlight a module by id — drives the reel + metadata preview.",
        { { "id", "Module id", std::nullopt, { KivAppParamKind::String {} } } } });
    return schema;
}

KivAppState VirUrodoAppControl::currentState() const
{
    KivAppValue::Array modules;
    // With 620 modules the list holds the first 500 while "count" says 620.
    auto listed = std::min(m_snapshot.modules.size(), kMaxListedModules);
    for (std::size_t index = 0; index < listed; ++index) {
        const auto& summary = m_snapshot.modules[index];
        modules.emplace_back(
            KivAppValue::Object { { "id", summary.id }, { "displayName", summary.displayName }, { "icon", summary.icon } });
    }
    return {
        { "tab", m_snapshot.tab },
        { "count", static_cast<std::int64_t>(m_snapshot.modules.size()) },
        { "hoveredID", m_snapshot.hoveredID ? KivAppValue(*m_snapshot.hoveredID) : KivAppValue::null() },
        { "modules", std::move(modules) },
    };
}

Expected<KivAppState> VirUrodoAppControl::invoke(const std::string& action, const KivAppState& args)
{
    notify::Notification notice;
    if (action == "refresh") {
        notice.name = std::string(kRefreshNotification);
    } else if (action == "switch_tab") {
        auto tab = KIV_TRY(textArgument(args, "tab"));
        // The snapshot can name further tabs such as "dev", but only these two can be switched to
        // from here. The value is checked again because nothing in this method relies on the
        // schema's enumeration having filtered it.
        if (tab != "yours" && tab != "store")
            return KivAppControlError::outOfRange("tab", KivAppValue(tab)).failure();
        notice = { std::string(kSwitchTabNotification), tab };
    } else if (action == "select_module") {
        auto id = KIV_TRY(textArgument(args, "id"));
        notice = { std::string(kSelectModuleNotification), id };
    } else {
        return KivAppControlError::unknownAction(action).failure();
    }
    // Reached only with a known action and valid arguments, since each failure above returns
    // before anything is posted.
    m_center.post(notice);
    return announcedState();
}

} // namespace kiv::desktop::mods
