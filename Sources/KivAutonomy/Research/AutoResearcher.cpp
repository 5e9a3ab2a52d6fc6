#include "KivAutonomy/Research/AutoResearcher.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivAutonomy/Research/SkillPromptFile.h"
#include "KivBase/Json.h"
#include "KivBase/JsonShapes.h"
#include "KivHttp/CancellationToken.h"
#include "KivLLM/OllamaGenerate.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace kiv::autonomy::research {

namespace {

constexpr std::size_t kMaxFailureEntries = 8;
constexpr std::size_t kFailureTextCharacters = 120;
constexpr std::size_t kMaxFactLines = 15;
constexpr std::size_t kFactValueCharacters = 80;
constexpr std::size_t kLoggedAnswerCharacters = 80;
constexpr std::string_view kFactSource = "auto_researcher";
constexpr std::string_view kDefaultPromptFile = "prompt.md";
constexpr std::size_t kFactKeyIDCharacters = 8;

std::string joinedOr(const std::vector<std::string>& lines, std::string_view replacement)
{
    if (lines.empty())
        return std::string(replacement);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::vector<std::string> toolUsageLines(const std::vector<AutoResearcherTrace>& traces)
{
    std::map<std::string, std::pair<int, int>> counts; // successes, failures
    for (const auto& trace : traces) {
        auto& count = counts[trace.toolName];
        (trace.success ? count.first : count.second) += 1;
    }
    std::vector<std::string> lines;
    for (const auto& [tool, count] : counts) {
        int total = count.first + count.second;
        auto percent = static_cast<int>(static_cast<double>(count.second) / static_cast<double>(total) * 100);
        lines.push_back(fmt::format("  {}: {} calls, {}% failure", tool, total, percent));
    }
    return lines;
}

std::vector<std::string> failureLines(const std::vector<AutoResearcherTrace>& traces, std::size_t& shown)
{
    std::vector<std::string> lines;
    shown = 0;
    for (const auto& trace : traces) {
        if (trace.success)
            continue;
        if (shown == kMaxFailureEntries)
            break;
        ++shown;
        lines.push_back(fmt::format("  [{}] {}", trace.toolName, text::characterPrefix(trace.argumentsJSON, kFailureTextCharacters)));
        lines.push_back(fmt::format("  → Error: {}", text::characterPrefix(trace.result, kFailureTextCharacters)));
    }
    return lines;
}

std::vector<std::string> skillLines(const std::vector<AutoResearcherSkill>& skills)
{
    std::vector<std::string> lines;
    for (const auto& skill : skills) {
        auto id = skill.find("id");
        auto name = skill.find("name");
        if (id != skill.end() && name != skill.end())
            lines.push_back(fmt::format("  {}: {}", id->second, name->second));
    }
    return lines;
}

std::vector<std::string> factLines(const std::vector<AutoResearcherZuZFact>& facts)
{
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < facts.size() && index < kMaxFactLines; ++index) {
        const auto& fact = facts[index];
        lines.push_back(fmt::format("  [{}] {}: {}", fact.category, fact.key, text::characterPrefix(fact.value, kFactValueCharacters)));
    }
    return lines;
}

std::string rule()
{
    std::string line;
    for (int index = 0; index < 78; ++index)
        line += "─";
    return line;
}

// The three backticks of a code fence, with "json" after the opening ones.
std::string withoutCodeFence(std::string_view answer)
{
    std::string text = text::trimmedWhitespace(answer);
    std::string_view view = text;
    if (view.starts_with("```json"))
        view.remove_prefix(7);
    else if (view.starts_with("```"))
        view.remove_prefix(3);
    if (view.ends_with("```"))
        view.remove_suffix(3);
    return text::trimmedWhitespace(view);
}

// One item of the model's answer: its category as written, the rest as a
// proposal keeps it.
struct ModelProposal {
    std::string category;
    ResearchProposal draft;
};

std::optional<std::vector<std::string>> stringList(const nlohmann::json& item, std::string_view key)
{
    const auto* value = json::find(item, key);
    return value ? json::stringArray(*value) : std::nullopt;
}

std::optional<ModelProposal> modelProposalFrom(const nlohmann::json& item)
{
    if (!item.is_object())
        return std::nullopt;
    ModelProposal proposal;
    auto& draft = proposal.draft;
    std::pair<std::string_view, std::string*> texts[] = { { "category", &proposal.category }, { "hypothesis", &draft.hypothesis },
        { "proposedChange", &draft.proposedChange }, { "currentValue", &draft.currentValue }, { "evidence", &draft.evidence } };
    for (auto& [key, target] : texts) {
        const auto* value = json::findString(item, key);
        if (!value)
            return std::nullopt;
        *target = *value;
    }
    auto skills = stringList(item, "affectedSkills");
    auto keys = stringList(item, "affectedZuZKeys");
    auto confidence = json::numberIfPresent(item, "confidenceScore");
    if (!skills || !keys || !confidence)
        return std::nullopt;
    draft.affectedSkills = std::move(*skills);
    draft.affectedZuZKeys = std::move(*keys);
    draft.confidenceScore = *confidence;
    return proposal;
}

// Every item must decode, or the whole answer is refused.
std::optional<std::vector<ModelProposal>> decodeProposals(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<ModelProposal> proposals;
    for (const auto& item : *parsed) {
        auto proposal = modelProposalFrom(item);
        if (!proposal)
            return std::nullopt;
        proposals.push_back(std::move(*proposal));
    }
    return proposals;
}

bool hasText(std::string_view value)
{
    return !text::trimmed(value, " \t").empty();
}

} // namespace

AutoResearcher::Claim::Claim(AutoResearcher& owner, std::string source)
    : m_owner(&owner)
    , m_source(std::move(source))
{
}

AutoResearcher::Claim::Claim(Claim&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_source(std::move(other.m_source))
{
}

// A claim dropped without being finished lets the next cycle in.
AutoResearcher::Claim::~Claim()
{
    if (m_owner)
        m_owner->m_running.store(false);
}

AutoResearcher::AutoResearcher(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_cancellation(http::CancellationToken::create())
{
}

AutoResearcher::~AutoResearcher() = default;

time::TimePoint AutoResearcher::now() const
{
    return m_deps.now ? m_deps.now() : time::Clock::now();
}

// A cycle the person started says how it went; the daily one that finds
// nothing to do is the program's own bookkeeping.
std::string_view AutoResearcher::levelFor(std::string_view source)
{
    return source == kScheduledSource ? "debug" : "info";
}

void AutoResearcher::log(std::string_view level, std::string_view message) const
{
    if (m_deps.log)
        m_deps.log(level, message);
}

std::optional<time::TimePoint> AutoResearcher::lastRunTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRunTime;
}

std::optional<time::TimePoint> AutoResearcher::nextScheduledRun() const
{
    std::lock_guard lock(m_mutex);
    return m_nextScheduledRun;
}

int AutoResearcher::proposalsGenerated() const
{
    std::lock_guard lock(m_mutex);
    return m_proposalsGenerated;
}

std::optional<time::TimePoint> AutoResearcher::lastCycleDate() const
{
    auto stored = m_deps.settings.stringForKey(kLastCycleKey);
    if (!stored)
        return std::nullopt;
    auto parsed = time::parseIso8601(*stored);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

void AutoResearcher::setLastCycleDate(std::optional<time::TimePoint> date)
{
    if (date)
        (void)m_deps.settings.setString(kLastCycleKey, time::iso8601(*date));
    else
        (void)m_deps.settings.removeObject(kLastCycleKey);
}

AutoResearcherStatus AutoResearcher::statusSummary() const
{
    std::lock_guard lock(m_mutex);
    return { m_lastRunTime, m_nextScheduledRun, m_proposalsGenerated, true };
}

bool AutoResearcher::shouldRunScheduledCycle() const
{
    auto last = lastCycleDate();
    return !last || now() - *last >= kScheduledSpacing;
}

void AutoResearcher::cancelModelCalls()
{
    m_cancellation->cancel();
}

std::optional<AutoResearcher::Claim> AutoResearcher::claimCycle(std::string_view source)
{
    if (m_running.exchange(true)) {
        log("info", "Research cycle already running — skipped");
        return std::nullopt;
    }
    auto started = now();
    {
        std::lock_guard lock(m_mutex);
        m_lastRunTime = started;
        m_nextScheduledRun = started + std::chrono::hours(24);
    }
    log(levelFor(source), fmt::format("Research cycle starting (source: {})", source));
    return Claim(*this, std::string(source));
}

void AutoResearcher::finishCycle(Claim claim)
{
    runClaimed(claim.m_source);
}

void AutoResearcher::runCycle(std::string_view source)
{
    if (auto claim = claimCycle(source))
        finishCycle(std::move(*claim));
}

void AutoResearcher::runClaimed(std::string_view source)
{
    const auto& callbacks = m_deps.callbacks;
    if (source == kScheduledSource) {
        int clients = callbacks.connectedClients ? callbacks.connectedClients() : 0;
        if (clients != 0) {
            log(levelFor(source), fmt::format("Research deferred — {} active connection(s)", clients));
            return;
        }
    }
    if (!(callbacks.ollamaIsRunning && callbacks.ollamaIsRunning())) {
        log(levelFor(source), "Research cycle skipped — Ollama offline");
        return;
    }
    auto traces = callbacks.listTraces ? callbacks.listTraces(now() - kTraceWindow) : std::vector<AutoResearcherTrace> {};
    log("debug", fmt::format("{} trace(s) in last 24h", traces.size()));
    if (traces.size() < static_cast<std::size_t>(kMinTraces)) {
        log(levelFor(source), fmt::format("Research skipped — {} trace(s) below minimum {}", traces.size(), kMinTraces));
        setLastCycleDate(now());
        return;
    }
    auto skills = callbacks.listSkills ? callbacks.listSkills() : std::vector<AutoResearcherSkill> {};
    auto facts = callbacks.listZuZFacts ? callbacks.listZuZFacts(kFactSampleLimit) : std::vector<AutoResearcherZuZFact> {};
    auto cycleID = Uuid::random();
    auto answer = callModel(buildPrompt(traces, skills, facts));
    if (!answer) {
        log("warn", "Research cycle: Ollama inference failed");
        return;
    }
    std::set<std::string> known;
    for (const auto& skill : skills) {
        if (auto id = skill.find("id"); id != skill.end())
            known.insert(id->second);
    }
    auto proposals = parseProposals(*answer, cycleID, known);
    for (auto& proposal : proposals) {
        if (proposal.category != ProposalCategory::promptStrategy || proposal.affectedSkills.empty() || proposal.affectedSkills.front().empty())
            continue;
        if (!callbacks.getSkillPrompt)
            continue;
        if (auto prompt = callbacks.getSkillPrompt(proposal.affectedSkills.front()))
            proposal.currentValue = prompt->promptContent.value_or("");
    }
    if (proposals.empty()) {
        log("info", "Research cycle: no actionable proposals");
        setLastCycleDate(now());
        return;
    }
    m_deps.proposalStore->initialize();
    int stored = 0;
    for (const auto& proposal : proposals)
        stored += m_deps.proposalStore->insert(proposal) ? 1 : 0;
    log("info", fmt::format("stored {}/{} proposals", stored, proposals.size()));
    if (stored > 0)
        (void)m_deps.settings.setBool(kReportPendingKey, true);
    setLastCycleDate(now());
    {
        std::lock_guard lock(m_mutex);
        m_proposalsGenerated += stored;
    }
    log("info", fmt::format("Research cycle complete — {} proposal(s) stored", stored));
}

std::optional<std::string> AutoResearcher::callModel(const std::string& prompt)
{
    std::string base = m_deps.callbacks.ollamaURL ? m_deps.callbacks.ollamaURL() : std::string(kDefaultOllamaURL);
    llm::GenerateRequest request { .baseURL = std::move(base), .model = std::string(kModel), .prompt = prompt, .timeoutSeconds = kModelTimeoutSeconds,
        .statusRule = llm::GenerateStatusRule::any2xx };
    return llm::ollamaGenerateReporting(request, m_deps.session, m_cancellation, [this](const llm::GenerateFailure& failure) {
        using Kind = llm::GenerateFailure::Kind;
        if (failure.kind == Kind::transport || failure.kind == Kind::refusedStatus)
            log("warn", "Ollama call failed — " + failure.message);
        else
            log("warn", "Ollama response missing 'response' key");
    });
}

std::string AutoResearcher::buildPrompt(
    const std::vector<AutoResearcherTrace>& traces, const std::vector<AutoResearcherSkill>& skills, const std::vector<AutoResearcherZuZFact>& facts)
{
    std::size_t failuresShown = 0;
    auto failures = failureLines(traces, failuresShown);
    std::vector<std::string> lines {
        "Analyze this AI assistant's 24-hour execution trace and propose targeted self-improvements.",
        "Base every proposal on evidence from the trace data — not speculation.",
        "",
        fmt::format("TOOL USAGE ({} total calls)", traces.size()),
        joinedOr(toolUsageLines(traces), "  (no calls recorded)"),
        "",
        fmt::format("FAILURE SAMPLE ({} shown)", failuresShown),
        joinedOr(failures, "  (no failures)"),
        "",
        "ACTIVE SKILLS",
        joinedOr(skillLines(skills), "  (none)"),
        "",
        "CURRENT ZUZ KNOWLEDGE (sample)",
        joinedOr(factLines(facts), "  (none)"),
        "",
        rule(),
        "TASK",
        fmt::format("Propose up to {} improvements. Three allowed categories:", kMaxProposals),
        "  • promptStrategy     — Rewording or extending a skill's prompt to reduce failures",
        "  • toolRouting        — Which tool to prefer for which request type",
        "  • contextCompression — How to pack context more efficiently (shorter, denser)",
        "",
        "SAFETY — MANDATORY RULES (violations disqualify the proposal)",
        "• Never propose changes touching identity, persona, security, or privacy",
        "• Only propose what has clear evidence in the traces above",
        "• Confidence must be conservative — reflect actual trace evidence, not wishful thinking",
        "• If a skill ID is not in the ACTIVE SKILLS list, do not reference it",
        "",
        "RESPONSE FORMAT — output ONLY a JSON array, nothing else:",
        "[",
        "  {",
        R"-(    "category": "promptStrategy" | "toolRouting" | "contextCompression",)-",
        R"-(    "hypothesis": "One-sentence observation about the trace pattern",)-",
        R"-(    "proposedChange": "Exact text, instruction, or routing rule to apply",)-",
        R"-(    "currentValue": "The text this replaces (empty string if entirely additive)",)-",
        R"-(    "evidence": "Tool name(s), failure counts, or patterns from the traces above",)-",
        R"-(    "affectedSkills": ["skill-id"],)-",
        R"-(    "affectedZuZKeys": [],)-",
        R"-(    "confidenceScore": 0.82)-",
        "  }",
        "]",
        "",
        "• Sort by confidenceScore descending",
        fmt::format("• Maximum {} proposals", kMaxProposals),
        "• Return [] if no improvements are warranted or all confidence < 0.7",
        "• Output ONLY the JSON array — no explanation, no preamble",
    };
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::vector<ResearchProposal> AutoResearcher::parseProposals(std::string_view answer, const Uuid& cycleID, const std::set<std::string>& knownSkills) const
{
    auto text = withoutCodeFence(text::cutToLimit(answer, kMaxAnswerBytes));
    auto decoded = decodeProposals(text);
    if (!decoded) {
        log("warn", "invalid proposals JSON — " + text::characterPrefix(text, kLoggedAnswerCharacters));
        return {};
    }
    std::vector<ResearchProposal> kept;
    for (std::size_t index = 0; index < decoded->size() && index < static_cast<std::size_t>(kMaxProposals); ++index) {
        auto& item = (*decoded)[index].draft;
        auto category = categoryFromRaw((*decoded)[index].category);
        if (!category || !hasText(item.hypothesis) || !hasText(item.proposedChange) || !(item.confidenceScore >= 0.0))
            continue;
        std::vector<std::string> skills;
        for (auto& skill : item.affectedSkills) {
            if (knownSkills.contains(skill) && !m_protectedSkillIDs.contains(skill))
                skills.push_back(std::move(skill));
        }
        std::vector<std::string> keys;
        for (auto& key : item.affectedZuZKeys) {
            bool touchesProtected = std::ranges::any_of(m_protectedZuZCategories, [&](const std::string& protectedCategory) { return key.contains(protectedCategory); });
            if (!touchesProtected)
                keys.push_back(std::move(key));
        }
        kept.push_back(ResearchProposal::make(cycleID, *category, std::move(item.hypothesis), std::move(item.proposedChange), std::move(item.currentValue),
            std::move(item.evidence), std::move(skills), std::move(keys), std::min(item.confidenceScore, 1.0)));
    }
    if (kept.size() < decoded->size())
        log("debug", fmt::format("dropped {} invalid/low-confidence proposal(s)", decoded->size() - kept.size()));
    log("info", fmt::format("{} valid proposal(s) parsed", kept.size()));
    std::ranges::stable_sort(kept, std::greater {}, &ResearchProposal::confidenceScore);
    return kept;
}

// One component of the characters a skill id or file name is made of,
// never "." or anything holding "..", so it cannot leave its folder.
bool AutoResearcher::isSafePathComponent(std::string_view text)
{
    if (text.empty() || text == "." || text.contains(".."))
        return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

bool AutoResearcher::applyProposal(const ResearchProposal& proposal)
{
    switch (proposal.category) {
    case ProposalCategory::promptStrategy:
        return applyPrompt(proposal);
    case ProposalCategory::toolRouting:
        return applyMemory(proposal, "routing_preferences");
    case ProposalCategory::contextCompression:
        return applyMemory(proposal, "context_strategy");
    case ProposalCategory::strategic:
        log("info", "strategic proposal is review-only, not auto-applied");
        return false;
    case ProposalCategory::modPatch:
        // Its proposed change is a patch line naming a module file, not a prompt.
        log("info", "mod patch proposals are review-only");
        return false;
    }
    return false;
}

std::optional<std::string> AutoResearcher::promptFileFor(const std::string& skill) const
{
    if (!m_deps.callbacks.getSkillPrompt)
        return std::nullopt;
    auto prompt = m_deps.callbacks.getSkillPrompt(skill);
    if (!prompt)
        return std::nullopt;
    return prompt->promptFile.value_or(std::string(kDefaultPromptFile));
}

bool AutoResearcher::applyPrompt(const ResearchProposal& proposal)
{
    if (proposal.affectedSkills.empty())
        return applyMemory(proposal, "prompt_strategy");
    const auto& skill = proposal.affectedSkills.front();
    if (m_protectedSkillIDs.contains(skill)) {
        log("warn", fmt::format("skipped protected skill '{}'", skill));
        return false;
    }
    if (!isSafePathComponent(skill)) {
        log("warn", fmt::format("unsafe skill ID '{}' — rejected", skill));
        return false;
    }
    auto file = promptFileFor(skill);
    if (!file) {
        log("warn", fmt::format("skill '{}' not found", skill));
        return false;
    }
    if (!isSafePathComponent(*file)) {
        log("warn", fmt::format("unsafe promptFile '{}' for '{}'", *file, skill));
        return false;
    }
    if (auto written = writeSkillPromptFile(m_deps.baseDir, skill, *file, proposal.proposedChange); !written) {
        log("error", fmt::format("failed to write prompt for '{}': {}", skill, written.error().message));
        return false;
    }
    if (m_deps.callbacks.scanSkills)
        m_deps.callbacks.scanSkills();
    m_deps.proposalStore->updateStatus(proposal.id, ProposalStatus::applied);
    log("info", fmt::format("prompt strategy applied to '{}'", skill));
    return true;
}

bool AutoResearcher::applyMemory(const ResearchProposal& proposal, std::string_view memoryCategory)
{
    if (m_protectedZuZCategories.contains(std::string(memoryCategory))) {
        log("warn", fmt::format("rejected write to protected ZuZ category '{}'", memoryCategory));
        return false;
    }
    const auto& callbacks = m_deps.callbacks;
    if (!callbacks.zuzWriteFact) {
        log("warn", "memory writer unavailable — proposal left pending");
        return false;
    }
    if (callbacks.zuzInitialize)
        callbacks.zuzInitialize();
    auto key = fmt::format("{}_{}", rawValue(proposal.category), proposal.id.text().substr(0, kFactKeyIDCharacters));
    if (!callbacks.zuzWriteFact(std::string(memoryCategory), key, proposal.proposedChange, proposal.confidenceScore, std::string(kFactSource))) {
        log("warn", fmt::format("memory write failed for {} — proposal left pending", key));
        return false;
    }
    m_deps.proposalStore->updateStatus(proposal.id, ProposalStatus::applied);
    log("info", fmt::format("{} written to ZuZ[{}]", rawValue(proposal.category), memoryCategory));
    return true;
}

bool AutoResearcher::rollbackProposal(const ResearchProposal& proposal)
{
    if (proposal.category == ProposalCategory::promptStrategy)
        return rollbackPrompt(proposal);
    m_deps.proposalStore->updateStatus(proposal.id, ProposalStatus::rejected);
    log("info", fmt::format("rolled back {}", rawValue(proposal.category)));
    return true;
}

bool AutoResearcher::rollbackPrompt(const ResearchProposal& proposal)
{
    if (proposal.affectedSkills.empty())
        return false;
    const auto& skill = proposal.affectedSkills.front();
    if (!isSafePathComponent(skill) || m_protectedSkillIDs.contains(skill))
        return false;
    auto file = promptFileFor(skill);
    if (!file || !isSafePathComponent(*file))
        return false;
    if (auto written = writeSkillPromptFile(m_deps.baseDir, skill, *file, proposal.currentValue); !written) {
        log("error", fmt::format("rollback write failed for '{}': {}", skill, written.error().message));
        return false;
    }
    if (m_deps.callbacks.scanSkills)
        m_deps.callbacks.scanSkills();
    m_deps.proposalStore->updateStatus(proposal.id, ProposalStatus::rejected);
    log("info", fmt::format("prompt rolled back for '{}'", skill));
    return true;
}

} // namespace kiv::autonomy::research
