/*
 * Finds tool sequences that agents repeat, has a language model word each as a skill proposal, and
 * installs the approved ones as skill folders. Traced calls are split into sessions, their
 * repeated runs counted and ranked, and the best turned into proposals. The proposal list and the
 * set of chain signatures already proposed share one mutex, and changes to the list are saved as a
 * whole JSON file. Trace reader, model, publisher and skill rescan are callbacks, copied under the
 * lock and run after it is released. The constructor reads nothing from disk, so restore has to
 * run first for saved proposals to survive.
 */
#include "KivAutonomy/Research/ToolForge.h"

#include "KivAutonomy/Research/SkillPromptFile.h"
#include "KivAutonomy/Research/UndecodableFile.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"
#include "KivText/Words.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::autonomy::research {

namespace {

// Seconds from the Unix epoch to 1 January 2001 00:00:00 UTC, the proposals file's epoch.

constexpr std::string_view kJSONFence = "```json";
constexpr std::string_view kFence = "```";
constexpr std::string_view kRemoved = "[removed]";

// Entries must be lower-case ASCII, because sanitizeSkillPrompt compares them with text lowered
// that way; an entry with a capital would never match.
constexpr std::array<std::string_view, 8> kInjectionPhrases { "ignore previous instructions", "ignore all instructions", "you are now",
    "act as if you have no restrictions", "bypass safety", "jailbreak", "dan mode", "developer mode override" };

// One table serves both directions, so a status that is saved can be read back. A new status needs
// its row here, or it would be saved as pending.
constexpr std::array<std::pair<ToolProposalStatus, std::string_view>, 3> kStatusTexts { {
    { ToolProposalStatus::pending, "pending" },
    { ToolProposalStatus::approved, "approved" },
    { ToolProposalStatus::rejected, "rejected" },
} };

std::optional<ToolProposalStatus> statusFromText(std::string_view text)
{
    for (const auto& [status, name] : kStatusTexts) {
        if (name == text)
            return status;
    }
    return std::nullopt;
}

double referenceSeconds(time::TimePoint moment)
{
    return time::secondsSinceReferenceDate(moment);
}

// The keys and the date's form, a number of seconds, must match decodedProposal, which requires
// all eight fields.
json::Value encodedProposal(const ToolProposal& proposal)
{
    return { { "id", proposal.id }, { "suggestedName", proposal.suggestedName }, { "description", proposal.description },
        { "toolChain", proposal.toolChain }, { "repetitions", proposal.repetitions }, { "promptText", proposal.promptText },
        { "proposedAt", referenceSeconds(proposal.proposedAt) }, { "status", toolProposalStatusText(proposal.status) } };
}

Expected<ToolProposal> decodedProposal(const json::Value& object)
{
    if (!object.is_object())
        return fail("a proposal is not an object");
    ToolProposal proposal;
    proposal.id = KIV_TRY(json::string(object, "id"));
    proposal.suggestedName = KIV_TRY(json::string(object, "suggestedName"));
    proposal.description = KIV_TRY(json::string(object, "description"));
    proposal.toolChain = KIV_TRY(json::strings(object, "toolChain"));
    proposal.repetitions = KIV_TRY(json::integer(object, "repetitions"));
    proposal.promptText = KIV_TRY(json::string(object, "promptText"));
    // The inner step fails when the field is not a number, the outer one when the number does not
    // convert to a time.
    proposal.proposedAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(object, "proposedAt")), "proposedAt"));
    auto status = statusFromText(KIV_TRY(json::string(object, "status")));
    if (!status)
        return fail("a proposal's status is not pending, approved or rejected");
    proposal.status = *status;
    return proposal;
}

// A single bad proposal fails the whole list, so restore never carries on with part of a file that
// the next save would then overwrite.
Expected<std::vector<ToolProposal>> decodedProposals(std::string_view bytes)
{
    auto value = KIV_TRY(json::parse(bytes));
    if (!value.is_array())
        return fail("the file does not hold a JSON array");
    std::vector<ToolProposal> proposals;
    for (const auto& object : value)
        proposals.push_back(KIV_TRY(decodedProposal(object)));
    return proposals;
}

std::string replacedAll(std::string text, char from, char to)
{
    std::ranges::replace(text, from, to);
    return text;
}

} // namespace

std::string_view toolProposalStatusText(ToolProposalStatus status)
{
    for (const auto& [value, name] : kStatusTexts) {
        if (value == status)
            return name;
    }
    return "pending";
}

// The file name is taken from the member, since the parameter has been moved from by then;
// m_configuration must therefore be declared before m_persistPath.
ToolForge::ToolForge(ToolForgeConfiguration configuration, const std::string& dataDirectory, ToolForgeCallbacks callbacks, ForgeLog log, Now now)
    : m_configuration(std::move(configuration))
    , m_persistPath(dataDirectory + "/" + m_configuration.persistFileName)
    , m_log(std::move(log))
    , m_now(std::move(now))
    , m_callbacks(std::move(callbacks))
{
}

// Replaces only the callbacks that are set, so callers can supply them in separate calls. An empty
// one leaves the earlier callback in place and cannot be used to remove it.
void ToolForge::bind(ToolForgeCallbacks callbacks)
{
    std::lock_guard lock(m_mutex);
    if (callbacks.traceReader)
        m_callbacks.traceReader = std::move(callbacks.traceReader);
    if (callbacks.llm)
        m_callbacks.llm = std::move(callbacks.llm);
    if (callbacks.publish)
        m_callbacks.publish = std::move(callbacks.publish);
    if (callbacks.rescanSkills)
        m_callbacks.rescanSkills = std::move(callbacks.rescanSkills);
}

// Hands out a copy so that callers can run the callbacks after the lock is released; a slow model
// reply then blocks no other operation.
ToolForgeCallbacks ToolForge::callbacks() const
{
    std::lock_guard lock(m_mutex);
    return m_callbacks;
}

// Several callers hold the mutex while logging, so the log function must not call back into the
// forge.
void ToolForge::log(ForgeLogLevel level, std::string_view message) const
{
    if (m_log)
        m_log(level, message);
}

// Replaces the proposals in memory with those of the file. A file that cannot be read stays where
// it is, while one that reads but does not decode is moved aside, so that a later save does not
// overwrite it. In both cases the list in memory is left as it was.
void ToolForge::restore()
{
    std::lock_guard lock(m_mutex);
    if (!base::fileExists(m_persistPath))
        return;
    auto bytes = base::readFile(m_persistPath);
    if (!bytes) {
        log(ForgeLogLevel::warn, "ToolForge: failed to restore proposals: " + bytes.error().message);
        return;
    }
    auto proposals = decodedProposals(*bytes);
    if (!proposals) {
        log(ForgeLogLevel::warn, "ToolForge: failed to restore proposals: " + proposals.error().message);
        auto aside = setAsideUndecodable(m_persistPath, m_now());
        log(ForgeLogLevel::error,
            aside ? "ToolForge: set the unreadable proposals file aside as " + *aside
                  : "ToolForge: could not set the unreadable proposals file aside: " + aside.error().message);
        return;
    }
    m_proposals = std::move(*proposals);
    // Signatures are not saved but derived again here from the tool chains. Rejected proposals are
    // included, so their chains are not suggested again after a restart.
    m_proposedSignatures.clear();
    for (const auto& proposal : m_proposals)
        m_proposedSignatures.insert(signature(proposal.toolChain));
    log(ForgeLogLevel::info, fmt::format("ToolForge: restored {} proposal(s)", m_proposals.size()));
}

// Called with the lock held. An error is only logged: the change stays in memory and goes out with
// the next successful save.
void ToolForge::saveLocked() const
{
    auto array = json::Value::array();
    for (const auto& proposal : m_proposals)
        array.push_back(encodedProposal(proposal));
    auto bytes = json::checkedDump(array);
    if (!bytes) {
        log(ForgeLogLevel::error, "ToolForge: failed to save proposals: " + bytes.error().message);
        return;
    }
    if (auto written = base::writeFileAtomically(m_persistPath, *bytes); !written)
        log(ForgeLogLevel::error, "ToolForge: failed to save proposals: " + written.error().message);
}

// Runs one detection cycle. The lock is taken only for short checks and updates, never while the
// trace reader, the model or the publisher runs, so proposals can be approved or dismissed in the
// meantime.
void ToolForge::detectPatterns()
{
    const auto current = callbacks();
    if (!current.traceReader) {
        log(ForgeLogLevel::warn, "ToolForge: detectPatterns called without a trace reader");
        return;
    }
    // The window is a floating-point number of seconds and is converted to clock ticks so that it
    // can be subtracted from the current time.
    const auto window = std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(m_configuration.patternWindowSeconds));
    auto events = current.traceReader(m_now() - window, m_configuration.traceFetchLimit);
    if (events.size() < static_cast<std::size_t>(std::max(m_configuration.minTraceEvents, 0)))
        return;
    std::vector<std::vector<std::string>> sequences;
    for (const auto& session : groupIntoSessions(std::move(events), m_configuration.sessionGapSeconds)) {
        // A session of one call shows no sequence and is skipped, whatever the minimum chain
        // length.
        if (session.size() < 2)
            continue;
        auto& names = sequences.emplace_back();
        for (const auto& event : session)
            names.push_back(event.toolName);
    }
    auto patterns = findRepeatedSubsequences(sequences, m_configuration.minChainLength, m_configuration.maxChainLength,
        m_configuration.minRepetitions, m_configuration.topPatternsPerCycle);
    for (const auto& pattern : patterns) {
        const std::string chain = signature(pattern.tools);
        {
            // The lock ends with this block, before the model is asked.
            std::lock_guard lock(m_mutex);
            if (m_proposedSignatures.contains(chain))
                continue;
        }
        // The signature is recorded only once a proposal exists, so a pattern whose model reply
        // failed or did not parse is tried again in the next cycle.
        auto proposal = buildProposal(pattern, current);
        if (!proposal)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_proposals.push_back(*proposal);
            m_proposedSignatures.insert(chain);
            log(ForgeLogLevel::info, fmt::format("ToolForge: proposed '{}' from {} (seen {}x)", proposal->suggestedName, chain, pattern.count));
        }
        if (current.publish)
            current.publish("toolforge.proposal", { { "name", proposal->suggestedName }, { "pattern", chain }, { "repetitions", std::to_string(pattern.count) } });
    }
    std::lock_guard lock(m_mutex);
    // New proposals are added at the end, so trimming from the front drops the oldest: with a
    // limit of 20 and 23 stored, the first three go, whatever their status. Their signatures stay
    // in the set, so the same chains are not proposed again until restore rebuilds it.
    const auto kept = static_cast<std::size_t>(std::max(m_configuration.maxProposals, 0));
    if (m_proposals.size() > kept)
        m_proposals.erase(m_proposals.begin(), m_proposals.end() - static_cast<std::ptrdiff_t>(kept));
    saveLocked();
}

// Returns nothing when there is no model, no reply or no usable JSON. The tools and the count come
// from the detected pattern; the model supplies only the name, the description and the prompt.
std::optional<ToolProposal> ToolForge::buildProposal(const DetectedPattern& pattern, const ToolForgeCallbacks& callbacks) const
{
    if (!callbacks.llm)
        return std::nullopt;
    auto reply = callbacks.llm(proposalPrompt(pattern));
    if (!reply)
        return std::nullopt;
    auto parsed = parseProposalJSON(*reply);
    if (!parsed)
        return std::nullopt;
    return ToolProposal { .id = Uuid::random().text(),
        .suggestedName = parsed->name,
        .description = parsed->description,
        .toolChain = pattern.tools,
        .repetitions = pattern.count,
        .promptText = parsed->promptText,
        .proposedAt = m_now(),
        .status = ToolProposalStatus::pending };
}

std::vector<ToolProposal> ToolForge::pendingProposals() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ToolProposal> pending;
    std::ranges::copy_if(m_proposals, std::back_inserter(pending), [](const ToolProposal& p) { return p.status == ToolProposalStatus::pending; });
    return pending;
}

std::vector<ToolProposal> ToolForge::allProposals() const
{
    std::lock_guard lock(m_mutex);
    return m_proposals;
}

// Writes the skill first and marks the proposal approved only afterwards, so a failed write leaves
// its status unchanged and the approval can be repeated.
bool ToolForge::approve(const std::string& proposalID)
{
    std::optional<ToolProposal> proposal;
    {
        std::lock_guard lock(m_mutex);
        auto found = std::ranges::find(m_proposals, proposalID, &ToolProposal::id);
        if (found == m_proposals.end())
            return false;
        // Copied because the files are written without the lock, while the list may change.
        proposal = *found;
    }
    const std::string id = skillID(proposal->suggestedName);
    // An empty id would make the skills folder itself the skill's folder.
    if (id.empty()) {
        log(ForgeLogLevel::error, "ToolForge: empty skill id — proposal not approved");
        return false;
    }
    if (auto written = writeSkill(id, *proposal); !written) {
        log(ForgeLogLevel::error, fmt::format("ToolForge: failed to create skill '{}': {}", id, written.error().message));
        return false;
    }
    const auto current = callbacks();
    // Runs after both files are in place, so the scan can find the finished skill.
    if (current.rescanSkills)
        current.rescanSkills();
    {
        std::lock_guard lock(m_mutex);
        // Searched again, since the proposal may have moved or been dismissed while the lock was
        // free. If it is gone, the skill remains installed and there is no status to set.
        auto found = std::ranges::find(m_proposals, proposalID, &ToolProposal::id);
        if (found != m_proposals.end())
            found->status = ToolProposalStatus::approved;
        saveLocked();
    }
    log(ForgeLogLevel::info, fmt::format("ToolForge: approved and installed skill '{}'", id));
    if (current.publish)
        current.publish("toolforge.approved", { { "skill_id", id }, { "name", proposal->suggestedName } });
    return true;
}

// Creates the skill folder when needed and replaces both files in it. An existing folder is
// accepted, so approving again overwrites the files. The open then refuses anything that is not a
// real directory, such as a plain file or a link of that name.
Expected<void> ToolForge::writeSkill(const std::string& id, const ToolProposal& proposal) const
{
    KIV_TRY(base::createDirectories(m_configuration.skillsDirectory));
    const std::string folder = m_configuration.skillsDirectory + "/" + id;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(systemError("mkdir", folder));
    // The skill folder is held open, not named again: a link put in its
    // place cannot lead the files elsewhere.
    base::FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid())
        return std::unexpected(systemError("open", folder));
    // The two files are replaced one after the other. If the second fails, the new manifest is
    // already there; approve reports failure, and a repeat writes both again.
    KIV_TRY(replaceFileInFolder(directory.get(), "skill.json", skillManifest(proposal)));
    KIV_TRY(replaceFileInFolder(directory.get(), "prompt.md", sanitizeSkillPrompt(skillInstructions(proposal))));
    return {};
}

// Keeps the proposal and its signature, so the same chain is not suggested again; dismiss is the
// way to let it return.
void ToolForge::reject(const std::string& proposalID)
{
    std::lock_guard lock(m_mutex);
    auto found = std::ranges::find(m_proposals, proposalID, &ToolProposal::id);
    if (found == m_proposals.end())
        return;
    found->status = ToolProposalStatus::rejected;
    saveLocked();
}

void ToolForge::dismiss(const std::string& proposalID)
{
    std::lock_guard lock(m_mutex);
    auto found = std::ranges::find(m_proposals, proposalID, &ToolProposal::id);
    if (found == m_proposals.end())
        return;
    // Forgetting the signature allows a later cycle to propose this chain again. It must be read
    // before the erase below, which invalidates the iterator.
    m_proposedSignatures.erase(signature(found->toolChain));
    m_proposals.erase(found);
    saveLocked();
}

// Stores a proposal made directly by an agent, with zero repetitions because none were counted.
// The limit on stored proposals is not applied here but at the end of a detection cycle.
std::string ToolForge::agentPropose(
    const std::string& name, const std::string& description, const std::vector<std::string>& toolChain, const std::string& promptText)
{
    ToolProposal proposal { .id = Uuid::random().text(),
        .suggestedName = name,
        .description = description,
        .toolChain = toolChain,
        .repetitions = 0,
        .promptText = promptText,
        .proposedAt = m_now(),
        .status = ToolProposalStatus::pending };
    {
        std::lock_guard lock(m_mutex);
        m_proposals.push_back(proposal);
        saveLocked();
        log(ForgeLogLevel::info, fmt::format("ToolForge: agent proposed '{}'", name));
    }
    const auto current = callbacks();
    if (current.publish)
        current.publish("toolforge.agent_proposal", { { "name", name }, { "proposal_id", proposal.id } });
    return proposal.id;
}

// Starts a new session when the pause since the previous call is longer than the gap. With a gap
// of 300 seconds, calls at 0, 100 and 500 give two sessions, since 500 comes 400 after the last; a
// pause of exactly 300 does not split.
std::vector<std::vector<ToolCallEvent>> ToolForge::groupIntoSessions(std::vector<ToolCallEvent> events, double gapSeconds)
{
    std::vector<std::vector<ToolCallEvent>> sessions;
    // Each pause is measured from the call before it, so the events must be in time order; the
    // stable sort keeps calls with equal times as they came.
    std::ranges::stable_sort(events, {}, &ToolCallEvent::timestamp);
    for (auto& event : events) {
        const bool split = sessions.empty()
            || std::chrono::duration<double>(event.timestamp - sessions.back().back().timestamp).count() > gapSeconds;
        if (split)
            sessions.emplace_back();
        sessions.back().push_back(std::move(event));
    }
    return sessions;
}

// Counts every contiguous run of the allowed lengths in each sequence, overlaps included. For
// lengths 2 to 3, the sequence A B A B gives A B twice and B A, A B A and B A B once each, so a
// minimum count of 2 leaves only A B. Runs never cross from one sequence into the next.
std::vector<DetectedPattern> ToolForge::findRepeatedSubsequences(
    const std::vector<std::vector<std::string>>& sequences, int minLength, int maxLength, int minCount, int topN)
{
    // An empty chain is no pattern.
    const auto shortest = static_cast<std::size_t>(std::max(minLength, 1));
    std::map<std::string, DetectedPattern> counts;
    for (const auto& sequence : sequences) {
        // No run can be longer than its sequence. A maximum below the minimum makes the loop do
        // nothing.
        const auto top = std::min(sequence.size(), static_cast<std::size_t>(std::max(maxLength, 0)));
        for (auto length = shortest; length <= top; ++length) {
            for (std::size_t start = 0; start + length <= sequence.size(); ++start) {
                std::vector<std::string> tools(sequence.begin() + static_cast<std::ptrdiff_t>(start),
                    sequence.begin() + static_cast<std::ptrdiff_t>(start + length));
                auto& entry = counts[signature(tools)];
                // The tools are kept on the first sighting only; the key was built from them
                // before the move.
                if (entry.tools.empty())
                    entry.tools = std::move(tools);
                ++entry.count;
            }
        }
    }
    std::vector<DetectedPattern> patterns;
    // The map yields chains in signature order, which the stable sort keeps for equal scores, so
    // the same input gives the same ranking.
    for (auto& [chain, pattern] : counts) {
        if (pattern.count >= minCount)
            patterns.push_back(std::move(pattern));
    }
    std::ranges::stable_sort(patterns, [](const DetectedPattern& a, const DetectedPattern& b) {
        // Ranks by length times count, the number of calls covered: three tools seen four times
        // score 12 and come before two tools seen five times with 10. The length is widened to 64
        // bits so that the product does not overflow an int.
        return static_cast<std::int64_t>(a.tools.size()) * a.count > static_cast<std::int64_t>(b.tools.size()) * b.count;
    });
    if (patterns.size() > static_cast<std::size_t>(std::max(topN, 0)))
        patterns.resize(static_cast<std::size_t>(std::max(topN, 0)));
    return patterns;
}

// Accepts a bare JSON object or one inside a code fence with prose around it, as models often
// reply. Name and description are required strings; without them there is no proposal.
std::optional<ParsedProposal> ToolForge::parseProposalJSON(std::string_view text)
{
    std::string_view body = text;
    auto fence = text.find(kJSONFence);
    auto fenceLength = kJSONFence.size();
    if (fence == std::string_view::npos) {
        // Tried second because the plain fence is also the start of the JSON one; found first, it
        // would leave the word json in front of the object.
        fence = text.find(kFence);
        fenceLength = kFence.size();
    }
    if (fence != std::string_view::npos) {
        body = text.substr(fence + fenceLength);
        // Without a closing fence the rest of the text is taken, so a reply that omits it can
        // still parse.
        if (auto closing = body.find(kFence); closing != std::string_view::npos)
            body = body.substr(0, closing);
    }
    auto value = json::parse(text::trimmedWhitespace(body));
    if (!value || !value->is_object())
        return std::nullopt;
    const auto* name = json::findString(*value, "name");
    const auto* description = json::findString(*value, "description");
    if (!name || !description)
        return std::nullopt;
    const auto* prompt = json::findString(*value, "prompt");
    // A missing prompt falls back to the description, so the skill still gets instructions.
    return ParsedProposal { *name, *description, prompt ? *prompt : *description };
}

// Replaces each listed phrase whatever its ASCII case and keeps the rest of the text as written:
// "Now JAILBREAK it" becomes "Now [removed] it".
std::string ToolForge::sanitizeSkillPrompt(std::string_view text)
{
    std::string result(text);
    for (auto phrase : kInjectionPhrases) {
        // Lowering only ASCII letters keeps every byte position, so offsets found in this copy are
        // valid in the original. It is made anew for each phrase because a replacement shifts the
        // text.
        std::string lowered = text::asciiLowercased(result);
        std::string rebuilt;
        std::size_t from = 0;
        for (auto at = lowered.find(phrase); at != std::string::npos; at = lowered.find(phrase, from)) {
            rebuilt.append(result, from, at - from);
            rebuilt += kRemoved;
            // Continues after the phrase, so the next append starts with the text that follows it.
            from = at + phrase.size();
        }
        rebuilt.append(result, from);
        result = std::move(rebuilt);
    }
    return result;
}

// The identity of a chain, used both to count runs and to remember what was proposed. Order and
// repeats matter, so A B and B A differ.
std::string ToolForge::signature(const std::vector<std::string>& tools)
{
    return fmt::format("{}", fmt::join(tools, kSignatureSeparator));
}

// The keys requested here are those parseProposalJSON looks up and must change together with it.
// Doubled braces are how fmt prints a single one.
std::string ToolForge::proposalPrompt(const DetectedPattern& pattern)
{
    return fmt::format("An AI agent has been repeatedly performing this sequence of tool calls:\n{}\n\n"
                       "This pattern has occurred {} times in the past week.\n\n"
                       "Suggest a single combined tool that would replace this multi-step workflow.\n"
                       "The name should be snake_case, descriptive, and concise (2-4 words).\n\n"
                       "Return ONLY valid JSON:\n{{\n"
                       "    \"name\": \"suggested_tool_name\",\n"
                       "    \"description\": \"What this combined tool does (1 sentence)\",\n"
                       "    \"prompt\": \"Instructions for using this tool effectively (2-3 sentences)\"\n}}",
        fmt::join(pattern.tools, " → "), pattern.count);
}

// Serves as both the folder name and the manifest's id, so the two agree. Underscores become
// hyphens before the filter runs, which keeps words apart: run_site_tests becomes run-site-tests.
std::string ToolForge::skillID(std::string_view suggestedName)
{
    return text::keepingLettersAndNumbers(text::lowercased(replacedAll(std::string(suggestedName), '_', '-')), "-");
}

std::string ToolForge::skillTitle(std::string_view suggestedName)
{
    return text::capitalizedWords(replacedAll(std::string(suggestedName), '_', ' '));
}

// Built through the JSON library, so quotes or line breaks in the description are escaped.
std::string ToolForge::skillManifest(const ToolProposal& proposal)
{
    json::Value manifest { { "id", skillID(proposal.suggestedName) }, { "name", skillTitle(proposal.suggestedName) },
        { "description", proposal.description }, { "version", "1.0.0" }, { "author", "ToolForge (auto-generated)" }, { "icon", "hammer.fill" },
        { "required_access_level", 1 }, { "tags", json::Value::array({ "auto-generated", "workflow" }) }, { "enabled", true } };
    return json::dump(manifest, json::Layout::pretty);
}

// Numbers the steps from 1 in the order of the chain. Name, description and prompt may be a
// model's words, so writeSkill passes the finished text, not its single parts, through
// sanitizeSkillPrompt.
std::string ToolForge::skillInstructions(const ToolProposal& proposal)
{
    std::string steps;
    for (std::size_t index = 0; index < proposal.toolChain.size(); ++index)
        steps += fmt::format("{}. `{}`\n", index + 1, proposal.toolChain[index]);
    return fmt::format("# {}\n\n{}\n\n## Workflow\nThis skill automates the following tool sequence:\n{}\n## Instructions\n{}\n\n"
                       "When the user's request matches this workflow, execute the tools in sequence.\n"
                       "Pass the output of each step as input to the next.",
        skillTitle(proposal.suggestedName), proposal.description, steps, proposal.promptText);
}

} // namespace kiv::autonomy::research
