/*
 * Answers the agent routes by reading and writing JSON agent texts through an `AgentRegistry` and
 * turning the outcome into `ResponseBytes`. Listed agents pass through three steps, each parsing
 * and printing the text again: decoration, persona members and, for foreground agents, the model
 * choice. Create and update run their checks and the model choice before their one `save`, so a
 * refused request leaves the registry untouched. `agentBlockResponse` picks the function for a
 * path under `agentsPrefix` and cuts the id out of it. Nothing is kept between calls; the registry
 * and the servable models come from the caller.
 */
#include "KivBrain/Routes/AgentRoutes.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivModelAdvisor/ModelAdvisor.h"
#include "KivText/Text.h"

#include "KivBase/Json.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::string_view resetSuffix = "/reset";
constexpr std::string_view recommendModelSuffix = "/recommend-model";
constexpr std::string_view registryUnavailable = "registry unavailable";
constexpr std::string_view agentNotFound = "agent not found";
// Takes the limit from `AgentRegistry` so that the message follows a changed limit. That makes it
// a `std::string` built at start-up instead of a `constexpr` view like its neighbours.
const std::string invalidIDMessage = "agent id is not valid: it must be one file-name component of at most "
    + std::to_string(AgentRegistry::maxAgentIDBytes) + " letters, digits, '.', '_' and '-'";
constexpr std::string_view recommendBodyRequired = "body required: { task: String, spend?: { dailyUSD, modelID } }";

ResponseBytes serviceUnavailable()
{
    return jsonErrorResponse(503, registryUnavailable);
}

ResponseBytes badRequest(std::string_view message)
{
    return jsonErrorResponse(400, message);
}

ResponseBytes internalError(std::string_view message)
{
    return jsonErrorResponse(500, message);
}

ResponseBytes notFound(std::string_view message)
{
    return jsonErrorResponse(404, message);
}

// Declared ahead of its definition because the two list helpers below already call it.
Expected<nlohmann::json> parseAgentObject(std::string_view text);

// Every listed agent has at least the persona's members: a profile the
// Agents app stored names its agent "name" and "role", and a client that
// reads the list by the persona's members would otherwise refuse the list.
std::string withPersonaMembers(std::string listed, const AgentRegistry& registry)
{
    auto object = parseAgentObject(listed);
    const auto* id = object ? kiv::json::find(*object, "id") : nullptr;
    // The persona is looked up by the id inside the text, so a text that does not parse, has no
    // string "id" or names an id the registry cannot resolve is listed as it came.
    const auto persona = id && id->is_string() ? registry.get(id->get<std::string>()) : std::nullopt;
    if (!persona)
        return listed;
    const std::pair<const char*, const std::string*> members[] = {
        { "displayName", &persona->displayName },
        { "description", &persona->description },
        { "voice", &persona->voice },
        { "preferredModel", &persona->preferredModel },
    };
    bool filled = false;
    for (const auto& [key, value] : members) {
        const auto* present = kiv::json::find(*object, key);
        // Only a string counts as present. A null or a number is overwritten with the persona's
        // value, while an empty string stays empty.
        if (present && present->is_string())
            continue;
        (*object)[key] = *value;
        filled = true;
    }
    // With nothing filled in, the text goes back as it was and is not printed again.
    if (!filled)
        return listed;
    auto text = kiv::json::checkedDump(*object, kiv::json::Layout::pretty);
    return text ? std::move(*text) : listed;
}

// The listed agent with the model its chats run now ("answeringModel",
// null when none can) and why that is not its own ("modelWarning"): the
// brain's one choice, which a turn makes the same way.
std::string withModelChoice(std::string listed, const ServableModels& servable)
{
    auto object = parseAgentObject(listed);
    if (!object)
        return listed;
    const auto* stored = kiv::json::find(*object, "preferredModel");
    // A missing or non-string "preferredModel" reaches the choice as nothing, so a malformed
    // member is treated like an absent one and does not keep the agent off the list.
    const auto choice = chooseAgentModel(stored && stored->is_string() ? std::optional(stored->get<std::string>()) : std::nullopt, servable);
    (*object)["answeringModel"] = choice.answering.empty() ? nlohmann::json(nullptr) : nlohmann::json(choice.answering);
    if (!choice.reason.empty())
        (*object)["modelWarning"] = choice.reason;
    // An object that cannot be printed falls back to the text without the two model members, so
    // one bad agent does not cost the client the whole list.
    auto text = kiv::json::checkedDump(*object, kiv::json::Layout::pretty);
    return text ? std::move(*text) : listed;
}

// The installed models asked once for the whole list.
ServableModels askedOnce(const ServableModels& servable)
{
    // Works on a copy, so the caller's `servable` keeps its own unwrapped function and a later
    // list asks anew. An empty `installed` stays empty.
    auto once = servable;
    if (servable.installed)
        once.installed = [installed = servable.installed, asked = std::make_shared<std::optional<std::optional<std::vector<std::string>>>>()] {
            // The outer optional says whether the question was put, the inner one holds the
            // answer, which may itself be nothing. A server that could not be asked is therefore
            // also remembered: ten agents cost one attempt, not ten. The pair sits behind a
            // `shared_ptr` so that copies of the function share one answer.
            if (!*asked)
                *asked = installed();
            return **asked;
        };
    return once;
}

// Joins the agents by hand because each is already JSON text: none gives "[]", two give "[A,B]".
// Without `servable` the model choice is skipped and the agents carry no "answeringModel".
ResponseBytes listResponse(const AgentRegistry* registry, AgentKind kind, const ServableModels* servable = nullptr)
{
    if (!registry)
        return jsonResponse("[]");
    const auto choosing = servable ? std::optional(askedOnce(*servable)) : std::nullopt;
    std::string body = "[";
    bool first = true;
    for (const auto& raw : registry->allRaw(kind)) {
        if (!first)
            body += ",";
        auto listed = withPersonaMembers(decorateAgentBlob(raw), *registry);
        body += choosing ? withModelChoice(std::move(listed), *choosing) : std::move(listed);
        first = false;
    }
    body += "]";
    return jsonResponse(body);
}

// Bounded in depth and size before anything is built, so a hostile body or
// stored file cannot exhaust the stack or grow a pretty-printed copy.
Expected<nlohmann::json> parseAgentObject(std::string_view text)
{
    auto value = KIV_TRY(kiv::json::parse(text));
    // Valid JSON such as `[]` or `3` is refused here, so callers may use `find`, `contains` and
    // member assignment on the result without checking its type again.
    if (!value.is_object())
        return fail("the body is not a JSON object");
    return value;
}

// A body nested deeper or larger than any JSON is read gets its own 400,
// naming the limit, whatever the route answers to other bad bodies.
std::optional<ResponseBytes> beyondParseLimits(std::string_view body)
{
    const kiv::json::ParseLimits limits;
    // The size is compared first, so an oversized body is not scanned for its depth. A body within
    // both limits gives nothing here even when it is malformed; the caller's own parse reports
    // that.
    if (body.size() <= limits.maxBytes && kiv::json::nestingDepth(body) <= limits.maxDepth)
        return std::nullopt;
    // Parsed only to get the parser's own wording of the limit; "too large" stands in should the
    // parse succeed after all.
    auto parsed = kiv::json::parse(body, limits);
    return badRequest("invalid JSON body: " + (parsed ? std::string("too large") : parsed.error().message));
}

// Gives nothing when the value cannot be written. `decorateAgentBlob` then falls back to the bytes
// it was given, while create and update answer 500 and save nothing.
std::optional<std::string> prettyText(const nlohmann::json& value)
{
    auto text = kiv::json::checkedDump(value, kiv::json::Layout::pretty);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// The desktop's profile and the brain's persona name three fields apart;
// each profile field is also written to its persona field, so an edit in the
// Agents app reaches chat.
constexpr std::pair<std::string_view, std::string_view> profileToPersonaKeys[] = {
    { "name", "displayName" },
    { "role", "description" },
    { "customInstructions", "personaPrompt" },
};

// An absent key (a null pointer), a non-string and "" all count as empty, which sends
// `mergedPatch` to its mirror check instead of a copy.
bool isNonEmptyText(const nlohmann::json* value)
{
    return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// A patch member set to null removes the key; the model has been chosen
// before, so it is never null here. An emptied or removed profile field
// empties its persona field only when that field still mirrored it: the
// seeded agents' own prompts and names survive a profile that never had them.
nlohmann::json mergedPatch(nlohmann::json stored, const nlohmann::json& patch)
{
    // The loop below overwrites `stored`, but the mirror check needs the values from before the
    // patch, so they are copied first.
    const nlohmann::json before = stored;
    for (const auto& [key, value] : patch.items()) {
        // A patch cannot rename an agent: its "id" is passed over here, and `agentUpdateResponse`
        // writes the id of the path afterwards.
        if (key == "id")
            continue;
        if (value.is_null())
            stored.erase(key);
        else
            stored[key] = value;
    }
    // Runs after the plain merge, so a filled profile field wins over a persona field sent in the
    // same patch: {"name":"Ada","displayName":"Bob"} ends with "displayName" set to "Ada".
    for (const auto& [profileKey, personaKey] : profileToPersonaKeys) {
        const nlohmann::json* sent = kiv::json::find(patch, profileKey);
        if (!sent)
            continue;
        if (isNonEmptyText(sent)) {
            stored[std::string(personaKey)] = *sent;
            continue;
        }
        // With "name" and "displayName" both stored as "Ada", a patch of {"name":null} removes
        // "name" and sets "displayName" to "". Had "displayName" been "Bob", it would stay "Bob".
        // The persona field is emptied, not erased.
        const nlohmann::json* oldProfile = kiv::json::find(before, profileKey);
        const nlohmann::json* oldPersona = kiv::json::find(before, personaKey);
        if (oldProfile && oldPersona && *oldProfile == *oldPersona)
            stored[std::string(personaKey)] = "";
    }
    return stored;
}

// The members an agent file is made of: the persona, the runtime flags and
// the desktop's profile. A patch must name one of them, or one the stored
// agent already has; a patch of typos alone would change nothing.
constexpr std::string_view agentFields[] = {
    "accessLevel", "alwaysUseCloud", "autonomyEnabled", "backgroundKnowledge", "coreValues", "createdAt", "creativeMode",
    "customInstructions", "dailyTokenLimit", "description", "directoryScopes", "displayName", "elevenLabsVoiceID",
    "enabledCapabilities", "enabledConnectors", "enabledSkillIDs", "fallbackTTSVoice", "hardStopOnBudget", "kind",
    "modelSwitchPolicy", "monthlyTokenLimit", "name", "personaPrompt", "personalityPreset", "piperVoiceID", "preferredModel",
    "pronouns", "role", "systemVoiceIdentifier", "toolAllowList", "toolMode", "topicsToAvoid", "voice", "voiceEngine",
    "voiceTone", "weeklyTokenLimit",
};

bool isAgentField(std::string_view key, const nlohmann::json& stored)
{
    // The second test lets a client go on editing a member that is in the stored agent but not in
    // the table.
    return std::ranges::find(agentFields, key) != std::end(agentFields) || stored.contains(key);
}

std::optional<ResponseBytes> refusedModelMember(const nlohmann::json& body)
{
    // Has to run before the model choice: `requestedModel` reads any non-string as no model, so a
    // number would otherwise pass as if the client had asked for the default.
    const nlohmann::json* model = kiv::json::find(body, "preferredModel");
    if (!model || model->is_null())
        return std::nullopt;
    if (!model->is_string())
        return badRequest("preferredModel must be a model name (a string), or null for the local model in use");
    return std::nullopt;
}

// The model a body asks for: nothing when it names none or null.
std::optional<std::string> requestedModel(const nlohmann::json* model)
{
    // Absent, null and non-string give nothing, while a string of blanks gives an empty string. "
    // llama3.2:3b " becomes "llama3.2:3b", so blanks around a name do not make it another model.
    if (!model || !model->is_string())
        return std::nullopt;
    // Blanks name no model, as the Agents app's empty "none" does: the
    // local model in use, never a name that changes nothing.
    return text::trimmedWhitespace(model->get<std::string>());
}

// The saved agent's answer: the model its file holds, the one that answers
// its chats (null when none can) and why they differ.
ResponseBytes savedAnswer(const std::optional<AgentModelChoice>& choice)
{
    // Update has no choice to report when the patch left the model alone; the answer is then the
    // bare ok, without model members.
    if (!choice)
        return jsonResponse(okBody);
    nlohmann::json answer { { "ok", true }, { "preferredModel", choice->stored },
        { "answeringModel", choice->answering.empty() ? nlohmann::json(nullptr) : nlohmann::json(choice->answering) } };
    if (!choice->reason.empty())
        answer["warning"] = choice->reason;
    // The agent is already saved at this point, so a failure to write the detailed answer still
    // reports ok instead of an error that would invite a second try.
    auto text = jsonSerialize(answer);
    return jsonResponse(text ? *text : std::string(okBody));
}

ResponseBytes refusedModel(const AgentModelChoice& choice)
{
    return refusedModelResponse(choice, "preferredModel");
}

std::optional<ResponseBytes> refusedPatch(const nlohmann::json& patch, const nlohmann::json& stored)
{
    // One known field is enough for the patch to pass: {"name":"Ada","nmae":"x"} goes on to
    // `mergedPatch` with both members. {"nmae":"x"} alone is a 400 that lists "nmae" as unknown,
    // and {} or a lone "id" is a 400 without a list.
    std::vector<std::string> unknown;
    bool namesField = false;
    for (const auto& [key, value] : patch.items()) {
        if (key == "id")
            continue;
        if (isAgentField(key, stored))
            namesField = true;
        else
            unknown.push_back(key);
    }
    // The doubled braces are how fmt prints a single brace, so the example reaches the client as
    // plain JSON.
    if (!namesField)
        return badRequest(fmt::format("the body names no agent field{}{}; send one of the agent's fields, for example "
                                      "{{\"preferredModel\":\"llama3.2:3b\"}}",
            unknown.empty() ? "" : ": unknown ", fmt::join(unknown, ", ")));
    return refusedModelMember(patch);
}

// `spend` is empty when the body leaves it out or sets it to null; otherwise both of its members
// were given.
struct RecommendModelRequest {
    std::string task;
    std::optional<modeladvisor::ModelSpendSnapshot> spend;
};

// Stops at the first member that does not fit and names it in the error, which
// `agentRecommendModelResponse` passes on in a 400.
Expected<RecommendModelRequest> decodeRecommendModelRequest(std::string_view body)
{
    auto value = KIV_TRY(parseAgentObject(body));
    auto task = value.find("task");
    if (task == value.end() || !task->is_string())
        return fail("\"task\" must be a string");
    RecommendModelRequest request { task->get<std::string>(), std::nullopt };
    auto spend = value.find("spend");
    if (spend == value.end() || spend->is_null())
        return request;
    // Once "spend" is given it must be whole: half a snapshot is refused, not filled with
    // defaults. Any JSON number serves as "dailyUSD", so 5 is read as 5.0.
    if (!spend->is_object())
        return fail("\"spend\" must be an object");
    auto dailyUSD = spend->find("dailyUSD");
    auto modelID = spend->find("modelID");
    if (dailyUSD == spend->end() || !dailyUSD->is_number())
        return fail("\"spend.dailyUSD\" must be a number");
    if (modelID == spend->end() || !modelID->is_string())
        return fail("\"spend.modelID\" must be a string");
    request.spend = modeladvisor::ModelSpendSnapshot { dailyUSD->get<double>(), modelID->get<std::string>() };
    return request;
}

nlohmann::json recommendationObject(const modeladvisor::ModelRecommendation& recommendation)
{
    nlohmann::json object {
        { "decision", modeladvisor::decisionText(recommendation.decision) },
        { "currentModelID", recommendation.currentModelID },
        { "suggestedModelID", recommendation.suggestedModelID },
        { "suggestedTier", modeladvisor::label(recommendation.suggestedTier) },
        { "reason", recommendation.reason },
    };
    // "currentTier" and "costRatio" are left out when unknown, not sent as null, so a client has
    // to test for the member itself.
    if (recommendation.currentTier)
        object["currentTier"] = modeladvisor::label(*recommendation.currentTier);
    if (recommendation.costRatio)
        object["costRatio"] = *recommendation.costRatio;
    return object;
}

} // namespace

std::string decorateAgentBlob(std::string_view bytes)
{
    auto object = parseAgentObject(bytes);
    if (!object)
        return std::string(bytes);
    auto id = object->find("id");
    if (id == object->end() || !id->is_string())
        return std::string(bytes);
    if (isBuiltInAgentID(id->get_ref<const std::string&>()))
        (*object)["isBuiltIn"] = true;
    // Only a missing "kind" is defaulted; one that is there is kept whatever its value.
    if (!object->contains("kind"))
        (*object)["kind"] = rawText(AgentKind::foreground);
    return prettyText(*object).value_or(std::string(bytes));
}

ResponseBytes agentsListResponse(const AgentRegistry* registry, const ServableModels& servable)
{
    return listResponse(registry, AgentKind::foreground, &servable);
}

ResponseBytes backgroundAgentsListResponse(const AgentRegistry* registry)
{
    // Passes no `servable`, so background agents are listed without "answeringModel" and
    // "modelWarning".
    return listResponse(registry, AgentKind::background);
}

InstalledModelNames installedModelNames(std::shared_ptr<OllamaManager> ollama)
{
    // Gives an empty function, which must be tested before it is called, as `askedOnce` does.
    if (!ollama)
        return {};
    // The function shares ownership of the manager, so it may be kept and called after the caller
    // has let go of its own pointer.
    return [ollama = std::move(ollama)]() -> std::optional<std::vector<std::string>> {
        if (!ollama->isRunning())
            return std::nullopt;
        return ollama->fetchModels();
    };
}

std::string newAgentModel(const AgentRegistry* registry, const DesktopModeBridge* desktopMode)
{
    // A missing registry and a missing lead agent are treated alike: both go on to the desktop's
    // model.
    const auto lead = registry ? registry->get(std::string(chat::leadPersonaID)) : std::nullopt;
    if (lead) {
        auto model = text::trimmedHorizontalSpace(lead->preferredModel);
        // A lead agent set to a cloud or an embedding model is passed over, so a new agent does
        // not inherit a model that is not local or cannot chat.
        if (!model.empty() && !isCloudModelName(model) && !brain::isEmbeddingModelName(model))
            return std::string(model);
    }
    return desktopMode ? desktopMode->currentLocalModel() : std::string(DesktopModeBridge::initialLocalModel);
}

ResponseBytes refusedModelResponse(const AgentModelChoice& choice, std::string_view member)
{
    auto body = jsonSerialize(nlohmann::json { { "error", choice.reason }, { "refused", member } });
    // Should the body with "refused" fail to serialize, the client still gets the 400 and the
    // reason, only without the member's name.
    if (!body)
        return jsonErrorResponse(400, choice.reason);
    return rawResponse(*body, 400, "application/json");
}

ResponseBytes agentCreateResponse(std::string_view body, AgentRegistry* registry, const ServableModels& servable)
{
    if (!registry)
        return serviceUnavailable();
    if (auto refused = beyondParseLimits(body))
        return *refused;
    auto object = parseAgentObject(body);
    // The empty iterator only fills the variable when the parse failed. The test below checks
    // `!object` first, so it is never compared with `end()`; keep that order.
    auto id = object ? object->find("id") : nlohmann::json::iterator {};
    if (!object || id == object->end() || !id->is_string())
        return badRequest("body must contain 'id'");
    const std::string agentID = id->get<std::string>();
    if (!AgentRegistry::isValidAgentID(agentID))
        return badRequest(invalidIDMessage);
    // A create that replaced an existing agent would lose it, a built-in one
    // included; the client picks another id instead.
    if (registry->getRaw(agentID))
        return jsonErrorResponse(409, "agent '" + agentID + "' already exists");
    if (auto refused = refusedModelMember(*object))
        return *refused;
    const auto* model = kiv::json::find(*object, "preferredModel");
    const auto requested = requestedModel(model);
    // From here on `choice.stored` is the model the new agent's file gets and `choice.answering`
    // the one that answers now; the two may differ without the create being refused.
    auto choice = chooseAgentModel(requested, servable);
    if (choice.verdict == AgentModelChoice::Verdict::refused)
        return refusedModel(choice);
    // Stays empty when the choice keeps the requested model; the client's bytes are then saved as
    // sent, with their own layout and member order. Only a changed model makes the object be
    // printed again.
    std::optional<std::string> filled;
    if (requested != choice.stored) {
        (*object)["preferredModel"] = choice.stored;
        filled = prettyText(*object);
        if (!filled)
            return internalError("the new agent cannot be written as JSON");
    }
    // The view points into `filled` or `body`, both of which outlive the call to `save`.
    if (auto saved = registry->save(agentID, filled ? std::string_view(*filled) : body); !saved)
        return internalError(saved.error().message);
    return savedAnswer(choice);
}

ResponseBytes agentGetResponse(const std::string& id, const AgentRegistry* registry)
{
    if (!registry)
        return ResponseBytes(notFoundResponse);
    auto raw = registry->getRaw(id);
    // A background agent gets the same 404 as an unknown id, so this route does not reveal which
    // of the two it was.
    if (!raw || registry->kind(id) == AgentKind::background)
        return ResponseBytes(notFoundResponse);
    return jsonResponse(decorateAgentBlob(*raw));
}

namespace {

// The choice for a patch that names a model other than the stored one.
std::optional<AgentModelChoice> patchedModelChoice(const nlohmann::json& patch, const nlohmann::json& stored, const ServableModels& servable)
{
    // Nothing means the stored model stays: the patch either does not name one or repeats it. The
    // caller then drops the member from the patch.
    const nlohmann::json* model = kiv::json::find(patch, "preferredModel");
    if (!model)
        return std::nullopt;
    const auto requested = requestedModel(model);
    // Both sides are trimmed before they are compared, so a difference in blanks is no change.
    // Without this comparison, an edit of the name alone could be refused over a model that the
    // client merely sent back. A null or blank model still goes to the choice.
    const auto current = requestedModel(kiv::json::find(stored, "preferredModel"));
    // The Agents app sends its whole profile, the model it was given included.
    if (!isNoModel(requested) && current && text::trimmedWhitespace(*requested) == *current)
        return std::nullopt;
    return chooseAgentModel(requested, servable);
}

} // namespace

ResponseBytes agentUpdateResponse(const std::string& id, std::string_view body, AgentRegistry* registry, const ServableModels& servable)
{
    if (!registry)
        return serviceUnavailable();
    if (!AgentRegistry::isValidAgentID(id))
        return badRequest(invalidIDMessage);
    auto raw = registry->getRaw(id);
    if (!raw)
        return notFound(agentNotFound);
    auto parsedStored = parseAgentObject(*raw);
    // A 500, not a 400: the file in the registry is at fault and no other body would help the
    // client.
    if (!parsedStored)
        return internalError("stored agent is not a valid JSON object: " + parsedStored.error().message);
    auto stored = std::move(*parsedStored);
    // Comes before the parse so that a body over the limits gets the message that names the limit,
    // not the general one below.
    if (auto refused = beyondParseLimits(body))
        return *refused;
    auto patch = parseAgentObject(body);
    if (!patch)
        return badRequest("invalid JSON body: " + patch.error().message + "; send a JSON object of the fields to change");
    if (auto refused = refusedPatch(*patch, stored))
        return *refused;
    const auto choice = patchedModelChoice(*patch, stored, servable);
    if (choice && choice->verdict == AgentModelChoice::Verdict::refused)
        return refusedModel(*choice);
    // Writing the chosen name over a null or blank keeps `mergedPatch` from erasing the member.
    // The erase in the other branch leaves the stored name exactly as it is.
    if (choice)
        (*patch)["preferredModel"] = choice->stored;
    else
        patch->erase("preferredModel");
    stored = mergedPatch(std::move(stored), *patch);
    // Set after the merge, so the saved object carries the id of the path even if the stored one
    // had none or another.
    stored["id"] = id;
    auto merged = prettyText(stored);
    if (!merged)
        return internalError("the merged agent cannot be written as JSON");
    if (auto saved = registry->save(id, *merged); !saved)
        return internalError(saved.error().message);
    return savedAnswer(choice);
}

ResponseBytes agentDeleteResponse(const std::string& id, AgentRegistry* registry)
{
    if (!registry)
        return serviceUnavailable();
    // Tested before the lookup, so a built-in id answers 403 whether or not the registry holds it
    // at the moment.
    if (isBuiltInAgentID(id))
        return jsonErrorResponse(403, "agent '" + id + "' is built-in; disable it (accessLevel=0) or reset, but it cannot be deleted");
    if (!AgentRegistry::isValidAgentID(id))
        return badRequest(invalidIDMessage);
    if (!registry->has(id))
        return notFound(fmt::format("there is no agent '{}' to delete; GET /v1/agents lists the agents there are", id));
    if (auto deleted = registry->deleteAgent(id); !deleted)
        return internalError(deleted.error().message);
    return jsonResponse(okBody);
}

ResponseBytes agentResetResponse(const std::string& id, AgentRegistry* registry)
{
    if (!registry)
        return serviceUnavailable();
    if (!AgentRegistry::isValidAgentID(id))
        return badRequest(invalidIDMessage);
    // Neither existence nor being built-in is checked here; the registry's `reset` decides, and
    // any failure it reports becomes a 500.
    if (auto reset = registry->reset(id); !reset)
        return internalError(reset.error().message);
    return jsonResponse(okBody);
}

ResponseBytes agentRecommendModelResponse(const std::string& id, std::string_view body, const AgentRegistry* registry)
{
    // A missing registry reads as an unknown agent here: 404, where the changing routes answer
    // 503.
    auto raw = registry ? registry->getRaw(id) : std::nullopt;
    if (!raw)
        return notFound(agentNotFound);
    if (body.empty())
        return badRequest(recommendBodyRequired);
    auto request = decodeRecommendModelRequest(body);
    if (!request)
        return badRequest("invalid JSON: " + request.error().message);
    // Decoded only after the body has passed, so a faulty request is reported as the client's 400
    // before a corrupt file is reported as a 500.
    auto persona = decodePersona(*raw);
    if (!persona)
        return internalError("agent persona corrupt: " + persona.error().message);
    // Only advice: the suggestion goes into the answer, and the agent's own model is not changed.
    auto recommendation = modeladvisor::ModelAdvisor::evaluate(request->task, persona->preferredModel, request->spend);
    auto answer = jsonSerialize(recommendationObject(recommendation));
    if (!answer)
        return internalError("encode failed: " + answer.error().message);
    return jsonResponse(*answer);
}

std::optional<ResponseBytes> agentBlockResponse(const RouteRequest& request, AgentRegistry* registry, const ServableModels& servable)
{
    std::string_view rest = request.path;
    // The path must begin with `agentsPrefix`, which the caller has to ensure: `remove_prefix`
    // cuts without checking, and a shorter path would be undefined behaviour.
    rest.remove_prefix(agentsPrefix.size());
    const std::string_view method = request.method;
    // For "/v1/agents/ada/reset" the rest is "ada/reset"; its 9 characters less the 6 of the
    // suffix leave the id "ada".
    if (method == "POST" && rest.ends_with(resetSuffix))
        return agentResetResponse(std::string(rest.substr(0, rest.size() - resetSuffix.size())), registry);
    if (method == "POST" && rest.ends_with(recommendModelSuffix))
        return agentRecommendModelResponse(std::string(rest.substr(0, rest.size() - recommendModelSuffix.size())), request.body, registry);
    // The remaining methods take the whole rest as the id, so a suffix is not cut off for them.
    if (method == "GET")
        return agentGetResponse(std::string(rest), registry);
    if (method == "PUT")
        return agentUpdateResponse(std::string(rest), request.body, registry, servable);
    if (method == "DELETE")
        return agentDeleteResponse(std::string(rest), registry);
    // Also reached by a POST that ends in neither suffix, so the caller has to answer that one
    // itself.
    return std::nullopt;
}

} // namespace kiv::brain
