/*
 * Turns the creations list into a state object for the assistant, and the one action "delete" into
 * a removal on that list. Reads, patches and deletions are all answered from currentState(), so
 * each reply has the same shape. Changes made elsewhere reach the registry through
 * notifyExternalChange().
 */
#include "KivDesktop/Creations/CreationsAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivImageGen/CreationsList.h"

namespace kiv::desktop {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

CreationsAppControl::CreationsAppControl(appcontrol::KivControlRegistry& registry, std::shared_ptr<imagegen::CreationsList> list)
    : m_registry(registry)
    , m_list(std::move(list))
{
}

appcontrol::KivAppSchema CreationsAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.version = 1;
    schema.actions.push_back({ "delete", "Delete Creation", std::string("Remove a creation from the gallery by id."),
        { { "id", "Creation id", std::nullopt, { appcontrol::KivAppParamKind::String {} } } } });
    return schema;
}

KivAppState CreationsAppControl::currentState() const
{
    const auto& items = m_list->items();
    KivAppValue::Array listed;
    // The list is cut but "count" below is not: with 60 creations the state holds 50 entries and a
    // count of 60.
    for (std::size_t index = 0; index < items.size() && index < kListedItems; ++index) {
        const auto& item = items[index];
        listed.push_back(KivAppValue::Object {
            { "id", item.id }, { "title", item.title }, { "backend", item.backend }, { "mediaType", item.mediaType } });
    }
    return {
        { "count", static_cast<std::int64_t>(items.size()) },
        { "drawerOpen", m_list->isDrawerOpen() },
        { "items", std::move(listed) },
    };
}

Expected<KivAppState> CreationsAppControl::getState()
{
    return currentState();
}

Expected<KivAppState> CreationsAppControl::applyPatch(const KivAppState&)
{
    return currentState();
}

Expected<KivAppState> CreationsAppControl::invoke(const std::string& action, const KivAppState& args)
{
    if (action != "delete")
        return KivAppControlError::unknownAction(action).failure();
    // A missing id and one that is not a string both end as a null pointer here, and so give the
    // same type mismatch.
    auto given = args.find("id");
    const auto* id = given == args.end() ? nullptr : given->second.asString();
    if (!id)
        return KivAppControlError::typeMismatch("id", "string").failure();
    m_list->remove(*id);
    // Read after the removal, so the listeners and the caller are given the same later state.
    auto state = currentState();
    m_registry.sendStateChange({ std::string(kAppID), state });
    return state;
}

void CreationsAppControl::notifyExternalChange()
{
    m_registry.notifyStateChanged(std::string(kAppID));
}

} // namespace kiv::desktop
