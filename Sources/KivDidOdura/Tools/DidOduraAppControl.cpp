#include "KivDidOdura/Tools/DidOduraAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/Time.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"

namespace kiv::didodura {

namespace {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

appcontrol::KivAppParam stringParam(std::string path, std::string label, std::optional<std::string> help = std::nullopt)
{
    return { std::move(path), std::move(label), std::move(help), { appcontrol::KivAppParamKind::String {} } };
}

// The argument when it is the string case, else nothing.
const std::string* stringArg(const KivAppState& args, const std::string& key)
{
    auto found = args.find(key);
    return found == args.end() ? nullptr : found->second.asString();
}

const std::string* nonEmptyStringArg(const KivAppState& args, const std::string& key)
{
    const auto* value = stringArg(args, key);
    return value && !value->empty() ? value : nullptr;
}

Expected<Uuid> uuidArg(const KivAppState& args, const std::string& key)
{
    const auto* value = stringArg(args, key);
    auto id = value ? Uuid::parse(*value) : std::nullopt;
    if (!id)
        return KivAppControlError::typeMismatch(key, "uuid string").failure();
    return *id;
}

Expected<std::string> nameArg(const KivAppState& args)
{
    const auto* name = nonEmptyStringArg(args, "name");
    if (!name)
        return KivAppControlError::typeMismatch("name", "non-empty string").failure();
    return *name;
}

KivAppValue draftValue(const ModuleDraft& draft)
{
    return KivAppValue::Object {
        { "id", draft.id.text() },
        { "name", draft.name },
        { "targetAppId", draft.targetAppId },
        { "createdAt", time::iso8601(draft.createdAt) },
        { "updatedAt", time::iso8601(draft.updatedAt) },
    };
}

} // namespace

DidOduraAppControl::DidOduraAppControl(ModuleDraftStore& store, appcontrol::KivControlRegistry& registry)
    : m_store(store)
    , m_registry(registry)
{
}

appcontrol::KivAppSchema DidOduraAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.version = 1;
    schema.params = { stringParam("activeDraftId", "Active draft id",
        "UUID string of the draft currently open in the workspace. forge_file_* tools target this draft. Set to empty string to clear.") };
    schema.actions = {
        { "create_draft", "Create draft", "Make a new module draft scaffold and select it as active.",
            { stringParam("name", "Display name"),
                stringParam("targetAppId", "Target appId (optional)",
                    "Reverse-DNS id the published module will use. Omit to derive one from `name`.") } },
        { "delete_draft", "Delete draft", "Remove a draft and its source tree from disk.", { stringParam("id", "Draft id") } },
        { "rename_draft", "Rename draft", std::nullopt, { stringParam("id", "Draft id"), stringParam("name", "New name") } },
        { "select_draft", "Select draft", "Set the active draft so subsequent forge_file_* calls scope to it.",
            { stringParam("id", "Draft id (or empty)") } },
        { "publish_draft", "Publish draft",
            "Bundle the draft into published-modules/<targetAppId>/<timestamp>/ with a manifest receipt. Pass `id` or omit to publish the "
            "active draft. Does not install or load \u2014 the loader is a separate downstream concern.",
            { stringParam("id", "Draft id (optional)", "Omit or pass empty to publish the active draft.") } },
    };
    return schema;
}

KivAppState DidOduraAppControl::state() const
{
    KivAppValue::Array drafts;
    for (const auto& draft : m_store.drafts())
        drafts.push_back(draftValue(draft));
    auto active = m_store.activeDraftId();
    return { { "drafts", std::move(drafts) }, { "activeDraftId", active ? active->text() : std::string() } };
}

Expected<KivAppState> DidOduraAppControl::getState() { return state(); }

Expected<KivAppState> DidOduraAppControl::applyPatch(const KivAppState& patch)
{
    if (const auto* value = stringArg(patch, "activeDraftId"))
        m_store.setActiveDraftId(value->empty() ? std::nullopt : Uuid::parse(*value));
    return state();
}

Expected<KivAppState> DidOduraAppControl::invoke(const std::string& action, const KivAppState& args)
{
    KIV_TRY(run(action, args));
    auto after = state();
    m_registry.sendStateChange({ appId(), after });
    return after;
}

Expected<void> DidOduraAppControl::run(const std::string& action, const KivAppState& args)
{
    if (action == "create_draft") {
        auto name = KIV_TRY(nameArg(args));
        const auto* target = nonEmptyStringArg(args, "targetAppId");
        (void)m_store.create(name, target ? std::optional<std::string>(*target) : std::nullopt);
        return {};
    }
    if (action == "delete_draft") {
        auto id = KIV_TRY(uuidArg(args, "id"));
        return m_store.deleteDraft(id);
    }
    if (action == "rename_draft") {
        auto id = KIV_TRY(uuidArg(args, "id"));
        auto name = KIV_TRY(nameArg(args));
        m_store.rename(id, name);
        return {};
    }
    if (action == "select_draft") {
        const auto* id = nonEmptyStringArg(args, "id");
        m_store.setActiveDraftId(id ? Uuid::parse(*id) : std::nullopt);
        return {};
    }
    if (action == "publish_draft")
        return publish(args);
    return KivAppControlError::unknownAction(action).failure();
}

Expected<void> DidOduraAppControl::publish(const KivAppState& args)
{
    std::optional<Uuid> id = m_store.activeDraftId();
    if (nonEmptyStringArg(args, "id")) {
        auto given = KIV_TRY(uuidArg(args, "id"));
        id = given;
    }
    if (!id)
        return KivAppControlError::actionFailed("publish_draft", "no draft id given and no active draft to fall back to").failure();
    auto receipt = m_store.publish(*id);
    if (!receipt)
        return KivAppControlError::actionFailed("publish_draft", receipt.error().message).failure();
    return {};
}

} // namespace kiv::didodura
