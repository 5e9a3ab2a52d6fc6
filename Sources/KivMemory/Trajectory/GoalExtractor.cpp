/*
 * Turns a conversation into updates of an agent's project graph by asking an installed model for
 * JSON and applying what it answers. Control runs from extract, which finds the agent, to
 * extractForAgent, which builds the prompt, calls the model, parses the reply and applies the
 * changes in reply order. The trajectory store supplies the known project names for the prompt and
 * receives the results. A mutex guards the record of how many turns each conversation had when
 * last processed, so an unchanged conversation does not cost another model call.
 */
#include "KivMemory/Trajectory/GoalExtractor.h"

#include "KivConversation/ConversationStore.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::memory {

namespace {

constexpr std::size_t maxTurnCharacters = 500;

constexpr std::string_view promptOpening = R"(You are extracting project-graph updates from a conversation between an AI agent and a user. Output STRICT JSON only.

Known projects (match by name when proposing transitions or decisions; create new only if no match):
)";

// The type names, keys and status words promised here are what readChange looks up, so both must
// change together. A decision names its project under "project", while the other two kinds use
// "name".
constexpr std::string_view promptRules = R"(

Output schema:
{
  "changes": [
    { "type": "upsert", "name": "<short noun phrase>",
      "brief": "<one-sentence description>",
      "status": "idea" | "planned" | "in_progress" | null },
    { "type": "status_change", "name": "<existing project>",
      "status": "in_progress" | "blocked" | "shipped" | "abandoned" },
    { "type": "decision", "project": "<existing project>",
      "summary": "<one sentence: what was decided, against what>" }
  ]
}

Rules:
- "upsert" creates a new project OR touches an existing one. Only emit when the conversation explicitly names a project-shaped goal ("ship X", "build Y"). Conversational tangents are not projects.
- "status_change" — only when the conversation explicitly transitions an existing project (matched by name from the known list). "We shipped X" → shipped. "Let's drop X" → abandoned. "Blocked on Y" → blocked. "Back to X" → in_progress.
- "decision" — only for explicit "let's not / we decided / rejecting / won't do" against a known project. Don't infer decisions from passive phrasing.
- Empty changes is the correct answer most of the time. {"changes":[]} is fine.
- No prose preamble. No markdown fences. JSON only.

Transcript:
)";

constexpr std::string_view promptClosing = "\n\nJSON:";
// Fills the slot for known projects when there are none, so the prompt never shows an empty list.
constexpr std::string_view noProjectsYet = "(none yet)";

// A string member that is not blank, trimmed.
std::optional<std::string> nonBlankString(const json::Value& object, std::string_view key)
{
    auto value = json::stringIfPresent(object, key);
    if (!value)
        return std::nullopt;
    std::string trimmed = text::trimmedWhitespace(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// An absent or non-string status, such as the null the schema allows, reads as no status.
std::optional<TrajectoryStore::Status> statusMember(const json::Value& object)
{
    const auto* value = json::findString(object, "status");
    if (!value)
        return std::nullopt;
    return TrajectoryStore::statusFromText(*value);
}

// Decides per kind which members are required. An upsert needs only a name, so a missing brief or
// status stays empty. A status change or decision lacking either of its two members is dropped, as
// is an unknown type.
std::optional<GoalExtractor::Change> readChange(const json::Value& element)
{
    auto kind = json::stringIfPresent(element, "type");
    if (!kind)
        return std::nullopt;
    if (*kind == "upsert") {
        auto name = nonBlankString(element, "name");
        if (!name)
            return std::nullopt;
        return GoalExtractor::Upsert { std::move(*name), nonBlankString(element, "brief"), statusMember(element) };
    }
    if (*kind == "status_change") {
        auto name = nonBlankString(element, "name");
        auto status = statusMember(element);
        if (!name || !status)
            return std::nullopt;
        return GoalExtractor::StatusChange { std::move(*name), *status };
    }
    if (*kind == "decision") {
        auto project = nonBlankString(element, "project");
        auto summary = nonBlankString(element, "summary");
        if (!project || !summary)
            return std::nullopt;
        return GoalExtractor::DecisionChange { std::move(*project), std::move(*summary) };
    }
    return std::nullopt;
}

} // namespace

GoalExtractor::GoalExtractor(TrajectoryStore& trajectory)
    : m_trajectory(trajectory)
{
}

void GoalExtractor::registerExtractor(ExtractorModel extractor)
{
    m_extractor.install(std::move(extractor));
}

std::string GoalExtractor::extractorPrompt(const std::vector<conversation::Turn>& turns, const std::vector<std::string>& existingProjectNames)
{
    auto known = fmt::format("{}", fmt::join(existingProjectNames, ", "));
    if (known.empty())
        known = noProjectsYet;
    return std::string(promptOpening) + known + std::string(promptRules) + numberedTranscript(turns, transcriptWindow, maxTurnCharacters)
        + std::string(promptClosing);
}

// Separates an unusable reply (nothing) from a usable one with no changes (an empty list), because
// the caller marks the conversation as processed only for the latter.
std::optional<std::vector<GoalExtractor::Change>> GoalExtractor::parse(std::string_view reply)
{
    auto parsed = json::parse(stripFences(reply));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::Value* changes = json::find(*parsed, "changes");
    if (!changes || !changes->is_array())
        return std::nullopt;
    // One element that is not an object rejects the whole reply, while an object readChange cannot
    // use is merely skipped. So {"changes":["x"]} gives nothing, but
    // {"changes":[{"type":"upsert","name":" "}]} gives an empty list.
    if (!std::ranges::all_of(*changes, [](const json::Value& element) { return element.is_object(); }))
        return std::nullopt;
    std::vector<Change> result;
    for (const auto& element : *changes) {
        if (auto change = readChange(element))
            result.push_back(std::move(*change));
    }
    return result;
}

void GoalExtractor::extract(const Uuid& conversationId, conversation::ConversationStore& store, std::string_view fallbackAgentId)
{
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->empty())
        return;
    extractForAgent(conversationId, conversationAgent(*turns, fallbackAgentId), store);
}

std::optional<TrajectoryStore::Project> GoalExtractor::projectNamed(std::string_view agentId, std::string_view name) const
{
    // Names match without regard to case, so "Atlas App" finds "atlas app"; the first match wins.
    // The search has the same limit as the list put in the prompt.
    const std::string wanted = text::lowercased(name);
    for (auto& project : m_trajectory.projects(agentId, knownProjectsLimit)) {
        if (text::lowercased(project.name) == wanted)
            return project;
    }
    return std::nullopt;
}

void GoalExtractor::apply(const Change& change, std::string_view agentId, const std::string& conversationId)
{
    if (const auto* upsert = std::get_if<Upsert>(&change)) {
        auto touched = m_trajectory.touchProject(agentId, upsert->name, upsert->brief, conversationId);
        // A status equal to the one the touched project already has causes no transition:
        // "planned" on a planned project only touches it, "in_progress" also moves it.
        if (touched && upsert->status && *upsert->status != touched->status)
            m_trajectory.transitionStatus(agentId, touched->id, *upsert->status, conversationId);
        return;
    }
    if (const auto* statusChange = std::get_if<StatusChange>(&change)) {
        // Unlike an upsert, a status change never creates a project; an unknown name is ignored.
        if (auto project = projectNamed(agentId, statusChange->name))
            m_trajectory.transitionStatus(agentId, project->id, statusChange->status, conversationId);
        return;
    }
    const auto& decision = std::get<DecisionChange>(change);
    auto project = projectNamed(agentId, decision.projectName);
    if (!project)
        return;
    // The same decision taken in the same conversation is recorded once,
    // however often the conversation is read.
    bool recorded = std::ranges::any_of(project->decisions, [&](const TrajectoryStore::Decision& earlier) {
        // Summaries are compared exactly, so the same decision in different words counts as a new
        // one.
        return earlier.conversationId == conversationId && earlier.summary == decision.summary;
    });
    if (!recorded)
        m_trajectory.appendDecision(agentId, project->id, decision.summary, conversationId);
}

void GoalExtractor::extractForAgent(const Uuid& conversationId, std::string_view agentId, conversation::ConversationStore& store)
{
    // Without an installed model the call ends here, before the conversation is read.
    auto extractor = m_extractor.current();
    if (!extractor)
        return;
    auto turns = store.turnsAsSaid(conversationId);
    if (!turns || turns->size() < minTurnsForExtraction)
        return;
    {
        // The lock covers only the lookup and is released before the model call, so a slow model
        // does not block other conversations.
        std::lock_guard lock(m_mutex);
        auto seen = m_processed.find(conversationId);
        // Any difference in turn count triggers a new run: after 8 processed turns, a call with 8
        // stops here, while one with 9 goes on.
        if (seen != m_processed.end() && seen->second == turns->size())
            return;
    }
    std::vector<std::string> names;
    for (const auto& project : m_trajectory.projects(agentId, knownProjectsLimit))
        names.push_back(project.name);
    auto reply = extractor(extractorPrompt(*turns, names));
    if (!reply)
        return;
    auto changes = parse(*reply);
    if (!changes)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Reached only after a reply that parsed. A failed call or malformed reply leaves the old
        // count, so the next call tries again even without new turns.
        m_processed[conversationId] = turns->size();
    }
    const std::string conversationText = conversationId.text();
    for (const auto& change : *changes)
        apply(change, agentId, conversationText);
}

} // namespace kiv::memory
