/*
 * Answers app-control calls for the Web Designer with a state built from the last published
 * snapshot. Refreshing and opening only post a notice and leave the snapshot as it is, while
 * deleting goes straight to the store and then corrects the snapshot. An accepted action ends in
 * announcedState(); a bad argument, an unknown action or a failed deletion returns an error before
 * that.
 */
#include "WebDesignerAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <algorithm>

namespace kiv::webdesigner::views {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

namespace {

// The pointer refers into args and is valid only as long as they are. A missing key gives null,
// which invoke() reports as a type mismatch.
const std::string* textArgument(const KivAppState& args, const std::string& key)
{
    auto found = args.find(key);
    return found == args.end() ? nullptr : found->second.asString();
}

} // namespace

WebDesignerAppControl::WebDesignerAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center, WebDesignerStore& store)
    : ViewStateApp(registry, center)
    , m_store(store)
{
}

appcontrol::KivAppSchema WebDesignerAppControl::schema() const
{
    const appcontrol::KivAppParam id { "id", "Project id", std::nullopt, { appcontrol::KivAppParamKind::String {} } };
    appcontrol::KivAppSchema schema;
    // The action names have to match the strings invoke() compares.
    schema.actions = { { "refresh", "Refresh", "Reload project list from disk.", {} },
        { "open_project", "Open Project", "Switch the Web Designer view to a specific project by id.", { id } },
        { "delete_project", "Delete Project", "Remove a project from disk.", { id } } };
    return schema;
}

KivAppState WebDesignerAppControl::currentState() const
{
    KivAppValue::Array projects;
    for (const auto& summary : m_snapshot.projects)
        projects.emplace_back(KivAppValue::Object { { "id", summary.id }, { "name", summary.name }, { "isDraft", summary.isDraft },
            { "lastDeployURL", summary.lastDeployURL ? KivAppValue(*summary.lastDeployURL) : KivAppValue::null() } });
    // Absent values are written as null, so the keys are there either way: two projects with none
    // open give count 2 and openProjectID null.
    return { { "count", static_cast<std::int64_t>(m_snapshot.projects.size()) },
        { "openProjectID", m_snapshot.openProjectID ? KivAppValue(*m_snapshot.openProjectID) : KivAppValue::null() },
        { "projects", std::move(projects) } };
}

Expected<KivAppState> WebDesignerAppControl::invoke(const std::string& action, const KivAppState& args)
{
    if (action == "refresh") {
        m_center.post({ std::string(refreshNotification), nullptr });
    } else if (action == "open_project") {
        const auto* id = textArgument(args, "id");
        if (!id)
            return KivAppControlError::typeMismatch("id", "string").failure();
        m_center.post({ std::string(openProjectNotification), *id });
    } else if (action == "delete_project") {
        const auto* id = textArgument(args, "id");
        if (!id)
            return KivAppControlError::typeMismatch("id", "string").failure();
        // The caller learns what the store did: a refused or failed
        // deletion is an error, and a done one is gone from the state.
        if (!m_store.getProject(*id))
            return KivAppControlError::actionFailed(action, "no project has the id '" + *id + "'.").failure();
        // Reached only for an id the store knows, so a failure here means the removal itself
        // failed; the snapshot then stays unchanged.
        if (!m_store.deleteProject(*id))
            return KivAppControlError::actionFailed(action, "the folder of project '" + *id + "' could not be removed.").failure();
        // The returned state is built from the snapshot, so the project is taken out here without
        // waiting for the window to publish again.
        std::erase_if(m_snapshot.projects, [&](const ProjectSummary& summary) { return summary.id == *id; });
        // An empty optional equals no id. Deleting "b" while "a" is open leaves "a" open.
        if (m_snapshot.openProjectID == *id)
            m_snapshot.openProjectID.reset();
    } else {
        return KivAppControlError::unknownAction(action).failure();
    }
    return announcedState();
}

} // namespace kiv::webdesigner::views
