/*
 * Turns the model's tool calls into work on registered apps and the outcome back into text.
 * execute() brings each call to the main queue, executeOnMain() picks a handler by tool name, and
 * the handler checks its arguments, looks for the app and formats the reply. An app_invoke from
 * another thread takes its own path: it posts startInvoke() and blocks on a future, so the app may
 * answer later while the main thread keeps running. Arguments enter through dictToAppValues(), and
 * states leave through stateToJson().
 */
#include "KivAppControl/KivAppControlTools.h"

#include "KivBase/Json.h"

#include <future>
#include <limits>
#include <map>
#include <memory>

namespace kiv::appcontrol {

namespace {

using Args = nlohmann::json::object_t;

nlohmann::json parameter(const char* type, const char* description)
{
    return nlohmann::json { { "type", type }, { "description", description } };
}

// An object whose members are the app's own, so no list of them can be declared.
nlohmann::json freeObject(const char* description, const char* why)
{
    auto object = parameter("object", description);
    // Leaves the member names and types open: this form of additionalProperties carries only a
    // description and sets no constraint.
    object["additionalProperties"] = { { "description", why } };
    return object;
}

nlohmann::json tool(const char* name, const char* description, nlohmann::json properties, nlohmann::json required)
{
    return nlohmann::json {
        { "name", name },
        { "description", description },
        { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } } },
    };
}

std::map<std::string, nlohmann::json> buildDefinitions()
{
    std::map<std::string, nlohmann::json> definitions;
    // In nlohmann's braces a list of pairs that start with a string becomes an object, and a plain
    // list of strings becomes an array; the entries below rely on this for properties and
    // required. With nothing to list, both are spelled out here, because empty braces would give
    // null.
    definitions["app_list"] = tool("app_list",
        "List every Kiv app currently registered for agent control. Returns each app's stable id and display name. Use this to "
        "discover which surfaces (Divezode, Zevud3E, Settings, Quick Notes, etc.) are reachable in the running session before "
        "calling app_get / app_set / app_invoke.",
        nlohmann::json::object(), nlohmann::json::array());
    definitions["app_get"] = tool("app_get",
        "Fetch a Kiv app's full surface: its versioned schema (every settable param + every callable action with labels, "
        "ranges, and help text) plus the current state. Read this before app_set or app_invoke so arguments line up with the "
        "live schema.",
        { { "app_id", parameter("string", "Stable reverse-DNS id from app_list (e.g. 'ai.qavo.apps.halftone', 'kiv.system.launchpad').") } },
        { "app_id" });
    definitions["app_set"] = tool("app_set",
        "Apply a partial patch to a Kiv app's state. Each key is a dot-path that addresses a param in the app's schema (read "
        "via app_get first). Returns the post-patch state so you can see what actually stuck \u2014 hosts may clamp values, "
        "refuse keys, or rebuild dependent state.",
        {
            { "app_id", parameter("string", "Stable reverse-DNS id of the target app (see app_list).") },
            { "patch", freeObject("Dot-path keyed dict of the values to set, e.g. {\"visible\": true, \"latticeRender.shader\": \"glass\"}. Only include keys you want to change.",
                "Any of the app's params, by the dot-paths its schema (app_get) names; each app has its own, and the answer shows what stuck.") },
        },
        { "app_id", "patch" });
    // The args member is described but not listed as required; startInvoke() treats a missing one
    // as an empty set.
    definitions["app_invoke"] = tool("app_invoke",
        "Run a named action on a Kiv app (the verb side of the surface \u2014 e.g. 'regenerate', 'export', 'install', "
        "'add_note'). Args follow the action's descriptor in the schema returned by app_get. Returns the post-action state.",
        {
            { "app_id", parameter("string", "Stable reverse-DNS id of the target app (see app_list).") },
            { "action", parameter("string", "Name of the action from the app's schema (e.g. 'open', 'install', 'add_note').") },
            { "args", freeObject("Optional dict of args matching the action's `args` descriptors. Omit for actions that take no arguments.",
                "The action's own args, as its descriptor in app_get names them; each action has its own.") },
        },
        { "app_id", "action" });
    definitions["app_open"] = tool("app_open",
        "Bring a Kiv app to the front of the user's workspace. Routes to the app's 'open' action if it has one (sheet-style "
        "surfaces like Modules / Quick Notes), otherwise navigates the dock host to the app. Use this whenever you change app "
        "state on the user's behalf so they actually see it \u2014 `app_set` and `app_invoke` mutate silently if the surface is "
        "off-screen.",
        { { "app_id", parameter("string", "Stable reverse-DNS id from app_list (e.g. 'ai.qavo.apps.halftone', 'kiv.system.modules').") } },
        { "app_id" });
    return definitions;
}

// A string argument that is present and not empty (blanks count).
std::optional<std::string> presentString(const Args& args, const char* key)
{
    auto found = args.find(key);
    // A value of another type counts as missing, so an app_id of 5 gets the same "requires"
    // sentence as no app_id at all.
    if (found == args.end() || !found->second.is_string())
        return std::nullopt;
    auto text = found->second.get<std::string>();
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string unknownApp(const std::string& id)
{
    return "Unknown app_id '" + id + "'. Call app_list to see what's registered.";
}

// Pretty, keys sorted at every depth (nlohmann's objects are sorted maps).
std::string answer(const nlohmann::json& document, const char* fallback)
{
    // An empty dump is replaced by the caller's fallback, which has the same outer shape as the
    // document: "[]" for the list, "{}" for the rest.
    auto text = kiv::json::dump(document, kiv::json::Layout::pretty);
    return text.empty() ? std::string(fallback) : text;
}

bool hasOpenAction(const KivAppSchema& schema)
{
    // The match is exact, so an action named "Open" or "open_file" leaves execOpen() on the dock
    // route.
    for (const auto& action : schema.actions) {
        if (action.name == "open")
            return true;
    }
    return false;
}

} // namespace

// Recurses through arrays directly and through objects by way of dictToAppValues(), so nested
// values are converted at every depth.
KivAppValue anyToAppValue(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return KivAppValue(value.get<bool>());
    case nlohmann::json::value_t::number_float:
        return KivAppValue(value.get<double>());
    case nlohmann::json::value_t::number_integer:
        return KivAppValue(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        // nlohmann's parser stores non-negative integers as unsigned, so a plain 5 arrives here
        // and -5 in the case above. 9223372036854775807 still becomes an int; 9223372036854775808
        // is one past the limit and becomes a double, which may round larger values.
        auto raw = value.get<std::uint64_t>();
        // Past the signed range an int would wrap to another number.
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return KivAppValue(static_cast<double>(raw));
        return KivAppValue(static_cast<std::int64_t>(raw));
    }
    case nlohmann::json::value_t::string:
        return KivAppValue(value.get<std::string>());
    case nlohmann::json::value_t::array: {
        KivAppValue::Array items;
        for (const auto& element : value)
            items.push_back(anyToAppValue(element));
        return KivAppValue(std::move(items));
    }
    case nlohmann::json::value_t::object:
        return KivAppValue(dictToAppValues(value.get<nlohmann::json::object_t>()));
    default:
        // JSON null ends here, as do the library's binary and discarded values.
        return KivAppValue::null();
    }
}

KivAppState dictToAppValues(const nlohmann::json::object_t& members)
{
    KivAppState state;
    // Keys are kept whole: "a.b" stays one key here, and splitting dot paths is left to whoever
    // applies the patch.
    for (const auto& [key, value] : members)
        state.emplace(key, anyToAppValue(value));
    return state;
}

// Only references are kept, so the registry, the dock and the queue must outlive this object. Dock
// slots filled after construction still take effect, because execOpen() reads them at each call.
KivAppControlTools::KivAppControlTools(KivControlRegistry& registry, DockNavigationBridge& dock, MainQueue& mainQueue)
    : m_registry(registry)
    , m_dock(dock)
    , m_mainQueue(mainQueue)
{
}

const std::vector<std::string>& KivAppControlTools::toolNames()
{
    // These names must agree with the keys in buildDefinitions() and the comparisons in
    // executeOnMain(); a name added in one place alone would be listed without a definition or
    // answered as unknown.
    static const std::vector<std::string> names { "app_list", "app_get", "app_set", "app_invoke", "app_open" };
    return names;
}

std::optional<nlohmann::json> KivAppControlTools::definition(const std::string& name)
{
    // Built on the first call; the language makes concurrent first callers wait until the map is
    // complete. Callers get a copy of the entry, so changing it does not touch the map.
    static const std::map<std::string, nlohmann::json> definitions = buildDefinitions();
    auto found = definitions.find(name);
    if (found == definitions.end())
        return std::nullopt;
    return found->second;
}

std::string KivAppControlTools::execute(const std::string& toolName, const Args& args)
{
    // An action may wait for the person's answer, which the main thread must
    // stay free to take: only this thread waits.
    if (toolName == "app_invoke" && !m_mainQueue.isMainThread()) {
        // std::function needs a copyable callable and a promise can only be moved, so the callback
        // shares it through a pointer. The promise takes one value; a second reply would throw
        // std::future_error.
        auto reply = std::make_shared<std::promise<std::string>>();
        auto text = reply->get_future();
        // The early exits of startInvoke() also go through the reply, so a bad argument wakes the
        // waiting thread as well.
        m_mainQueue.post([this, args, reply] { startInvoke(args, [reply](std::string answerText) { reply->set_value(std::move(answerText)); }); });
        // If the last copy of the callback is destroyed uncalled, the promise goes with it and
        // get() throws a broken-promise error, which ends the wait with a sentence.
        try {
            return text.get();
        } catch (const std::future_error&) {
            return "app_invoke failed: the app closed before the action finished.";
        }
    }
    // Capturing by reference works because this thread waits until the lambda has run. An
    // app_invoke made on the main thread also comes this way and ends in execInvoke().
    return m_mainQueue.runAndWait([&] { return executeOnMain(toolName, args); });
}

std::string KivAppControlTools::executeOnMain(const std::string& toolName, const Args& args)
{
    if (toolName == "app_list")
        return execList();
    if (toolName == "app_get")
        return execGet(args);
    if (toolName == "app_set")
        return execSet(args);
    if (toolName == "app_invoke")
        return execInvoke(args);
    if (toolName == "app_open")
        return execOpen(args);
    return "Unknown app-control tool: " + toolName;
}

std::string KivAppControlTools::execList()
{
    auto entries = nlohmann::json::array();
    // Each braced list becomes one object with two members, since both of its elements are pairs
    // that start with a string.
    for (const auto& entry : m_registry.list())
        entries.push_back({ { "appId", entry.appId }, { "displayName", entry.displayName } });
    return answer(entries, "[]");
}

std::string KivAppControlTools::execGet(const Args& args)
{
    auto id = presentString(args, "app_id");
    if (!id)
        return "app_get requires `app_id`.";
    auto app = m_registry.get(*id);
    if (!app)
        return unknownApp(*id);
    // The state is read before the schema, so an app that cannot give its state ends the call with
    // its own error message.
    auto state = app->getState();
    if (!state)
        return "app_get failed for '" + *id + "': " + state.error().message;
    // A state without a JSON form gives a bare "{}", not an error sentence; the other handlers do
    // the same.
    auto stateJson = stateToJson(*state);
    if (!stateJson)
        return "{}";
    // Writing a schema fails when a double bound is not finite. An empty object then takes its
    // place, so the state still reaches the model.
    auto schema = toJson(app->schema());
    return answer(nlohmann::json {
                      { "appId", app->appId() },
                      { "displayName", app->displayName() },
                      { "schema", schema ? *schema : nlohmann::json::object() },
                      { "state", std::move(*stateJson) },
                  },
        "{}");
}

std::string KivAppControlTools::execSet(const Args& args)
{
    auto id = presentString(args, "app_id");
    if (!id)
        return "app_set requires `app_id`.";
    auto app = m_registry.get(*id);
    if (!app)
        return unknownApp(*id);
    auto patch = args.find("patch");
    if (patch == args.end() || !patch->second.is_object())
        return "app_set requires a `patch` object.";
    // An empty patch object is still handed to the app. The reply is built from the state the app
    // returns, not from the patch, so a clamped value shows as the app kept it.
    auto state = app->applyPatch(dictToAppValues(patch->second.get<nlohmann::json::object_t>()));
    if (!state)
        return "app_set failed for '" + *id + "': " + state.error().message;
    auto stateJson = stateToJson(*state);
    if (!stateJson)
        return "{}";
    return answer(nlohmann::json { { "appId", app->appId() }, { "state", std::move(*stateJson) } }, "{}");
}

std::string KivAppControlTools::execInvoke(const Args& args)
{
    // On the main thread nothing can wait for a later answer: the app's
    // synchronous invoke() replies at once.
    std::string result;
    // The lambda may write to a local by reference only because mayWait is false: the reply then
    // runs before startInvoke() returns.
    startInvoke(args, [&](std::string text) { result = std::move(text); }, false);
    return result;
}

// Checks app_id, then action, then the registry, and replies with the first problem found. Each
// early exit must call the reply, because execute() may be blocked waiting for it.
void KivAppControlTools::startInvoke(const Args& args, std::function<void(std::string)> reply, bool mayWait)
{
    auto id = presentString(args, "app_id");
    if (!id)
        return reply("app_invoke requires `app_id`.");
    auto action = presentString(args, "action");
    if (!action)
        return reply("app_invoke requires `action`.");
    auto app = m_registry.get(*id);
    if (!app)
        return reply(unknownApp(*id));
    // Missing args, or args that are not an object, leave this empty and the action still runs.
    KivAppState actionArgs;
    if (auto given = args.find("args"); given != args.end() && given->second.is_object())
        actionArgs = dictToAppValues(given->second.get<nlohmann::json::object_t>());
    // Holds copies of the id, action and app id, because with invokeLater() it may run after this
    // method has returned and its locals are gone.
    auto format = [appId = app->appId(), id = *id, action = *action](const Expected<KivAppState>& state) -> std::string {
        if (!state)
            return "app_invoke failed for '" + id + "' action '" + action + "': " + state.error().message;
        auto stateJson = stateToJson(*state);
        if (!stateJson)
            return "{}";
        return answer(nlohmann::json { { "appId", appId }, { "action", action }, { "state", std::move(*stateJson) } }, "{}");
    };
    if (!mayWait)
        return reply(format(app->invoke(*action, actionArgs)));
    // The reply moves into the app's callback, so from here on it is up to the app when the
    // waiting caller gets its text.
    app->invokeLater(*action, actionArgs, [format, reply = std::move(reply)](Expected<KivAppState> state) { reply(format(state)); });
}

std::string KivAppControlTools::execOpen(const Args& args)
{
    auto id = presentString(args, "app_id");
    if (!id)
        return "app_open requires `app_id`.";
    // An unregistered id is no error yet, because the dock may have an app the registry does not
    // know. An app with an "open" action never reaches the dock, even if that action fails.
    if (auto app = m_registry.get(*id); app && hasOpenAction(app->schema())) {
        auto state = app->invoke("open", {});
        if (!state)
            return "app_open failed for '" + *id + "': " + state.error().message;
        auto stateJson = stateToJson(*state);
        if (!stateJson)
            return "{}";
        return answer(nlohmann::json { { "appId", app->appId() }, { "via", "action" }, { "state", std::move(*stateJson) } }, "{}");
    }
    // Without this check, calling the empty std::function would throw std::bad_function_call.
    if (!m_dock.setActiveAppID)
        return "app_open: dock host not ready.";
    // The dock passes over an id it has no app for; that opened nothing.
    if (m_dock.hasApp && !m_dock.hasApp(*id))
        return unknownApp(*id);
    m_dock.setActiveAppID(*id);
    nlohmann::json document { { "appId", *id }, { "via", "dock" } };
    // The display name is added only for a registered app; a reply for an app known to the dock
    // alone goes without it.
    if (auto app = m_registry.get(*id))
        document["displayName"] = app->displayName();
    return answer(document, "{}");
}

} // namespace kiv::appcontrol
