/*
 * Presents the Mind app to the control registry as a schema, a readable state and two actions.
 * Requests travel outwards as notifications: a patch or an action posts to the center, and the
 * page behind it does the work. Results come back through `setSnapshot`, the one place that
 * changes the state reported here. So the state returned by a request is the snapshot held at that
 * moment, not the outcome of the request.
 */
#include "KivMindCore/DaREvuDediziz.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivNotifications/NotificationCenter.h"

namespace kiv::mind {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;

namespace {

constexpr std::string_view kQueryPath = "query";

appcontrol::KivAppParam queryParam()
{
    return { std::string(kQueryPath), "Search query", std::nullopt, { appcontrol::KivAppParamKind::String {} } };
}

// The text under "query", or the type error every caller reports for it.
Expected<std::string> queryIn(const KivAppState& values)
{
    auto found = values.find(std::string(kQueryPath));
    const auto* text = found == values.end() ? nullptr : found->second.asString();
    // A missing key and a value that is not text end in the same error. A "search" without "query"
    // therefore fails, while `applyPatch` checks for the key first and fails only on a wrong type.
    if (!text)
        return KivAppControlError::typeMismatch(std::string(kQueryPath), "string").failure();
    return *text;
}

} // namespace

DaREvuDediziz::DaREvuDediziz(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : m_registry(registry)
    , m_center(center)
{
}

appcontrol::KivAppSchema DaREvuDediziz::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.params.push_back(queryParam());
    schema.actions.push_back({ "refresh", "Refresh", "Reload counts from the memory store.", {} });
    schema.actions.push_back({ "search", "Search", "Run a search against the memory corpus.", { queryParam() } });
    return schema;
}

KivAppState DaREvuDediziz::state() const
{
    return { { "count", m_snapshot.count }, { "query", m_snapshot.lastQuery } };
}

KivAppState DaREvuDediziz::announced() const
{
    auto current = state();
    // The registry gets the same copy that the caller gets back, so both see one state even if the
    // snapshot is replaced later.
    m_registry.sendStateChange({ std::string(kAppId), current });
    return current;
}

void DaREvuDediziz::postQuery(const std::string& query)
{
    m_center.post(notify::Notification { .name = std::string(kQueryNotification), .object = query });
}

Expected<KivAppState> DaREvuDediziz::applyPatch(const KivAppState& patch)
{
    // Keys the schema does not list are ignored, as the surface promises.
    if (patch.contains(std::string(kQueryPath)))
        postQuery(KIV_TRY(queryIn(patch)));
    // Reached for an empty patch as well, which posts no query but still announces the state.
    return announced();
}

Expected<KivAppState> DaREvuDediziz::invoke(const std::string& action, const KivAppState& args)
{
    if (action == "refresh") {
        m_center.post(std::string(kRefreshNotification));
        return announced();
    }
    if (action == "search") {
        postQuery(KIV_TRY(queryIn(args)));
        return announced();
    }
    // Nothing has been posted or announced by this point, so an unknown action has no effect
    // beyond its error.
    return KivAppControlError::unknownAction(action).failure();
}

void DaREvuDediziz::setSnapshot(Snapshot snapshot)
{
    // Stored before the registry is told, so a listener that reads the state in response finds the
    // new values.
    m_snapshot = std::move(snapshot);
    m_registry.notifyStateChanged(std::string(kAppId));
}

} // namespace kiv::mind
