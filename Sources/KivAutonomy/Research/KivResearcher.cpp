/*
 * Turns goal text into stored improvement proposals with two calls to a local model and web
 * searches and page fetches between them. runCycle hands ResearchCycle a gate and a body; the body
 * generates queries, gathers research and synthesizes proposals, each step fed by the one before,
 * and an empty query or proposal list ends it early. The timer's task schedules its own successor
 * once its attempt has ended. m_mutex guards the timer flag, the timer handle and the cancellation
 * token, not the work of a cycle, so model calls and fetches run unlocked.
 */
#include "KivAutonomy/Research/KivResearcher.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Json.h"
#include "KivBase/JsonShapes.h"
#include "KivBase/ThreadScheduler.h"
#include "KivHttp/CancellationToken.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace kiv::autonomy::research {

namespace {

// A match ends at whitespace, a quote, an angle bracket or a closing bracket, so an address inside
// a Markdown link or an HTML attribute stops where its wrapper does.
constexpr std::string_view kURLPattern = R"(https?://[^\s"'<>)\]]+)";
constexpr std::string_view kURLEndPunctuation = ".,);";

// A missing focus and a blank one both become nullopt, so the prompts need a single test: "  "
// gives nothing, " speed " gives "speed".
std::optional<std::string> trimmedFocus(const std::optional<std::string>& focus)
{
    if (!focus)
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(*focus);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// The count in the text is a request to the model; generateQueries enforces it by cutting the
// returned list.
std::string queryPrompt(const std::string& goals, const std::optional<std::string>& focus, int maxQueries)
{
    std::string focusLine = focus ? "The user wants this cycle focused on: " + *focus + "\n" : "";
    return "You are the Kiv Researcher. Kiv is an AI-native desktop app where users build modular \"mods\" and run local + cloud AI. Your job is to "
           "research the web for concrete ways to improve Kiv, aligned with the founder's goals below.\n\n## Founder's goals & ambitions (from ZuZ)\n"
        + goals + "\n\n" + focusLine + "## Task\nProduce up to " + std::to_string(maxQueries)
        + " sharp web-search queries that would surface concrete, actionable material (techniques, libraries, releases, competitor moves, research) "
          "for improving Kiv toward those goals. Prefer recent, specific queries over broad ones.\n\nReturn ONLY a JSON array of strings. No prose.\n"
          "Example: [\"open weights LLM continual learning catastrophic forgetting 2026\", \"best local code model tool calling reliability\"]";
}

// The research is cut to 12000 characters from its start, so material of later queries goes first.
// At the default limits a query can bring 2500 + 2 × 3000 = 8500 characters plus headings: the
// first fits whole, the second keeps its search text and about 1000 characters of a page, and the
// third is lost.
std::string proposalPrompt(const std::string& goals, const std::optional<std::string>& focus, const std::string& research, int maxProposals)
{
    std::string focusLine = focus ? "Focus area: " + *focus + "\n" : "";
    return "You are the Kiv Researcher. Using ONLY the research material below, propose concrete, goal-aligned improvements to Kiv. Each proposal "
           "must be specific and actionable — a real change, technique, or direction someone could act on — not a vague platitude. Ground every "
           "proposal in the founder's goals.\n\n## Founder's goals & ambitions\n"
        + goals + "\n\n" + focusLine + "## Research material\n" + text::characterPrefix(research, KivResearcher::kResearchCharacters)
        + "\n\n## Output (strict JSON array, up to " + std::to_string(maxProposals)
        + " items)\nEach item:\n{\n  \"hypothesis\": \"the improvement, one or two sentences — what to do and why it helps the goals\",\n"
          "  \"proposedChange\": \"the concrete action to take in Kiv (feature, swap, technique, experiment)\",\n"
          "  \"evidence\": \"what in the research supports this (source/finding)\",\n  \"confidence\": 0.0\n}\n"
          "Return ONLY the JSON array. No prose. Skip anything not supported by the research.";
}

// The hypothesis is the one required field: without it this item is dropped while the others of
// the same answer still count. The remaining fields fall back to empty text or the default score.
std::optional<ResearchProposal> proposalFrom(const nlohmann::json& item, const Uuid& cycleID)
{
    const auto* hypothesis = json::findString(item, "hypothesis");
    if (!hypothesis)
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(*hypothesis);
    if (trimmed.empty())
        return std::nullopt;
    const auto* change = json::findString(item, "proposedChange");
    const auto* evidence = json::findString(item, "evidence");
    const auto* confidence = json::find(item, "confidence");
    // A confidence sent as a string such as "0.9" is not a number and takes the default of 0.5.
    double score = confidence && confidence->is_number() ? confidence->get<double>() : KivResearcher::kDefaultConfidence;
    return ResearchProposal::make(cycleID, ProposalCategory::strategic, std::move(trimmed), change ? *change : "", "", evidence ? *evidence : "", {},
        {}, score);
}

// The counts are later cast to std::size_t as upper limits, where -1 would become a huge number
// and lift the limit. The tick must be finite to be converted to the scheduler's delay. A NaN is
// refused too, as comparisons with it are false.
bool validConfig(const KivResearcherConfig& config)
{
    return config.maxQueriesPerCycle >= 0 && config.maxPagesPerQuery >= 0 && config.maxProposalsPerCycle >= 0
        && config.minHoursBetweenCycles >= 0 && std::isfinite(config.scheduledTickSeconds) && config.scheduledTickSeconds >= 0;
}

} // namespace

std::vector<std::string> extractURLs(std::string_view text)
{
    // Compiled on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static const auto pattern = text::Regex::compile(kURLPattern, text::RegexCase::sensitive);
    if (!pattern)
        return {};
    std::vector<std::string> urls;
    std::set<std::string> seen;
    for (auto range : pattern->allMatches(text)) {
        auto url = std::string(text::trimmed(text.substr(range.begin, range.end - range.begin), kURLEndPunctuation));
        if (!url.empty() && seen.insert(url).second)
            urls.push_back(std::move(url));
    }
    return urls;
}

Expected<std::unique_ptr<KivResearcher>> KivResearcher::create(Dependencies dependencies)
{
    if (!validConfig(dependencies.config))
        return fail("the configuration holds a negative count or a negative or infinite tick; use counts of 0 or more and a finite tick");
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<KivResearcher>(new KivResearcher(std::move(dependencies)));
}

// m_cycle is built from m_deps, so m_deps must stay declared before it. The token exists from the
// start because a manual cycle can call the model without start.
KivResearcher::KivResearcher(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_cycle("KivResearcher", m_deps.log, m_deps.now)
    , m_cancellation(http::CancellationToken::create())
{
    if (!m_deps.scheduler)
        m_deps.scheduler = std::make_shared<ThreadScheduler>();
}

KivResearcher::~KivResearcher()
{
    // The timer's task captures this, so it has to be over before the members are destroyed.
    stop();
}

void KivResearcher::log(std::string_view level, std::string_view message) const
{
    m_cycle.log(level, message);
}

std::shared_ptr<http::CancellationToken> KivResearcher::cancellation() const
{
    // The caller gets its own share of the token, which stays valid when start puts a new one in
    // m_cancellation.
    std::lock_guard lock(m_mutex);
    return m_cancellation;
}

KivResearcherStatus KivResearcher::statusSummary() const
{
    bool autopilot = m_deps.callbacks.autopilotEnabled && m_deps.callbacks.autopilotEnabled();
    auto last = m_cycle.record();
    return { last.startedAt, last.completedAt, last.proposalCount, last.error, autopilot };
}

void KivResearcher::start()
{
    std::lock_guard lock(m_mutex);
    if (m_timerOn)
        return;
    m_timerOn = true;
    // stop leaves the token cancelled; without a new one, model calls after a restart would be
    // handed a cancelled token.
    if (m_cancellation->isCancelled())
        m_cancellation = http::CancellationToken::create();
    scheduleAttempt(kFirstAttemptDelay);
}

// Called with the mutex held.
void KivResearcher::scheduleAttempt(Scheduler::Delay delay)
{
    // Scheduling the next attempt after the cycle makes the tick count from its end: with 1800 s
    // and a cycle of 4 minutes, starts lie 34 minutes apart. The lock is taken after runCycle
    // because queryOllama locks the same mutex through cancellation. Rereading m_timerOn under the
    // lock ends the chain when stop came during the cycle.
    m_timer = m_deps.scheduler->schedule(delay, [this] {
        runCycle(ResearchSource::scheduled);
        std::lock_guard lock(m_mutex);
        if (m_timerOn)
            scheduleAttempt(std::chrono::duration_cast<Scheduler::Delay>(std::chrono::duration<double>(m_deps.config.scheduledTickSeconds)));
    });
}

void KivResearcher::stop()
{
    std::optional<ScheduledCall> timer;
    std::shared_ptr<http::CancellationToken> inFlight;
    {
        // The handles are taken out under the lock but cancelled after it is released: the task
        // needs this mutex to finish, and cancelling the timer waits for the task, so holding it
        // there would deadlock.
        std::lock_guard lock(m_mutex);
        m_timerOn = false;
        timer = std::exchange(m_timer, std::nullopt);
        inFlight = m_cancellation;
    }
    // Without a timer nothing is cancelled, so the destructor's stop after an explicit one has no
    // effect.
    if (!timer)
        return;
    // A cycle in the timer's task ends along its failure paths once its
    // model call is cut; cancelling the call waits for that.
    inFlight->cancel();
    timer->cancel();
}

// A manual run needs just the model server; autopilot, spacing and connected clients hold back
// scheduled runs alone. At the defaults 24 ticks of 30 minutes fit into the 12 hour gap, so most
// timer attempts between cycles end here.
bool KivResearcher::passesGates(ResearchSource source)
{
    const auto& callbacks = m_deps.callbacks;
    if (source == ResearchSource::scheduled) {
        if (!(callbacks.autopilotEnabled && callbacks.autopilotEnabled()))
            return false;
        if (!m_cycle.scheduledMayRun(m_deps.config.minHoursBetweenCycles, callbacks.connectedClients))
            return false;
    }
    return m_cycle.modelServerUp(callbacks.ollamaIsRunning);
}

void KivResearcher::runCycle(ResearchSource source, const std::optional<std::string>& focus)
{
    // Both lambdas capture by reference, so they may be used only until run returns.
    m_cycle.run(source, [&] { return passesGates(source); }, [&] { runClaimed(source, focus); });
}

void KivResearcher::runClaimed(ResearchSource source, const std::optional<std::string>& rawFocus)
{
    auto goals = m_deps.callbacks.loadGoals ? m_deps.callbacks.loadGoals() : std::string();
    auto focus = trimmedFocus(rawFocus);
    log("info", fmt::format("cycle start source={} focus={} goalsLen={}", rawValue(source), focus.value_or("general"), text::characterCount(goals)));
    auto queries = generateQueries(goals, focus);
    if (queries.empty()) {
        log("warn", "produced 0 search queries");
        // Having no queries is recorded as the cycle's error, while an empty proposal list further
        // down is a plain end with an info line.
        m_cycle.fail("no queries");
        return;
    }
    auto research = gatherResearch(queries);
    // One ID marks all proposals of this cycle; the closing log line shows its first 8 characters.
    auto cycleID = Uuid::random();
    auto proposals = synthesizeProposals(goals, focus, research, cycleID);
    if (proposals.empty()) {
        log("info", "model returned 0 proposals");
        return;
    }
    int stored = m_cycle.store(proposals, m_deps.proposalStore);
    log("info", fmt::format("stored {}/{} proposals (cycle {})", stored, proposals.size(), cycleID.text().substr(0, 8)));
}

// No answer, broken JSON and an answer that is not an array of strings all come back as an empty
// list, which runClaimed records as a failure.
std::vector<std::string> KivResearcher::generateQueries(const std::string& goals, const std::optional<std::string>& focus)
{
    auto answer = queryOllama(queryPrompt(goals, focus, m_deps.config.maxQueriesPerCycle));
    if (!answer)
        return {};
    auto cleaned = withoutFences(*answer);
    auto parsed = json::parse(cleaned);
    auto strings = parsed ? json::stringArray(*parsed) : std::nullopt;
    if (!strings) {
        log("warn", "query JSON parse failed — head=" + text::characterPrefix(cleaned, kLoggedAnswerCharacters));
        return {};
    }
    std::vector<std::string> queries;
    // The limit is applied before blanks are dropped, so a blank uses up a place: with a limit of
    // 3, ["a", " ", "b", "c"] gives "a" and "b".
    auto count = std::min(strings->size(), static_cast<std::size_t>(m_deps.config.maxQueriesPerCycle));
    for (std::size_t index = 0; index < count; ++index) {
        auto query = text::trimmedWhitespace((*strings)[index]);
        if (!query.empty())
            queries.push_back(std::move(query));
    }
    return queries;
}

std::string KivResearcher::gatherResearch(const std::vector<std::string>& queries)
{
    const auto& resolver = m_deps.resolver ? *m_deps.resolver : ssrf::systemResolver();
    std::vector<std::string> chunks;
    for (const auto& query : queries) {
        // What leaves the machine is on record before it goes.
        log("info", "query: " + query);
        auto result = m_deps.callbacks.webSearch ? m_deps.callbacks.webSearch(query) : std::string();
        // The heading is added even for an empty result, so the model can see which search found
        // nothing.
        chunks.push_back("### Search: " + query + "\n" + text::characterPrefix(result, kSearchCharacters));
        // Addresses are taken from the whole result, including the part beyond the characters kept
        // for the prompt.
        auto urls = extractURLs(result);
        // The limit covers the addresses looked at, not the pages obtained: with 2, a blocked
        // first address leaves one fetch and the third is not tried.
        auto pages = std::min(urls.size(), static_cast<std::size_t>(m_deps.config.maxPagesPerQuery));
        for (std::size_t index = 0; index < pages; ++index) {
            const auto& url = urls[index];
            // Search results come from the open web: an address there may
            // point at this machine or its network.
            if (auto blocked = ssrf::validateURLForSSRF(url, resolver)) {
                log("warn", fmt::format("fetch of {} skipped — {}", url, *blocked));
                continue;
            }
            auto page = m_deps.callbacks.webFetch ? m_deps.callbacks.webFetch(url) : std::string();
            if (!page.empty())
                chunks.push_back("#### Fetched: " + url + "\n" + text::characterPrefix(page, kPageCharacters));
        }
    }
    return fmt::format("{}", fmt::join(chunks, "\n\n"));
}

std::vector<ResearchProposal> KivResearcher::synthesizeProposals(
    const std::string& goals, const std::optional<std::string>& focus, const std::string& research, const Uuid& cycleID)
{
    auto answer = queryOllama(proposalPrompt(goals, focus, research, m_deps.config.maxProposalsPerCycle));
    if (!answer)
        return {};
    auto cleaned = withoutFences(*answer);
    auto parsed = json::parse(cleaned);
    // One item that is not an object rejects the whole answer, unlike an object without a
    // hypothesis, which is dropped alone. An empty array passes and gives no proposals without a
    // warning.
    bool allObjects = parsed && parsed->is_array() && std::ranges::all_of(*parsed, [](const nlohmann::json& item) { return item.is_object(); });
    if (!allObjects) {
        log("warn", "proposal JSON parse failed — head=" + text::characterPrefix(cleaned, kLoggedAnswerCharacters));
        return {};
    }
    std::vector<ResearchProposal> proposals;
    auto count = std::min(parsed->size(), static_cast<std::size_t>(m_deps.config.maxProposalsPerCycle));
    for (std::size_t index = 0; index < count; ++index) {
        if (auto proposal = proposalFrom((*parsed)[index], cycleID))
            proposals.push_back(std::move(*proposal));
    }
    return proposals;
}

std::optional<std::string> KivResearcher::queryOllama(const std::string& prompt)
{
    ResearchModelCall call { .speaker = "KivResearcher",
        .baseURL = m_deps.config.ollamaURL,
        .model = m_deps.config.modelName,
        .temperature = kTemperature,
        .maxTokens = kMaxTokens,
        .timeoutSeconds = kModelTimeoutSeconds };
    // The token is fetched for each call, so a call after a restart uses the new one. This locks
    // m_mutex; a caller must not hold it.
    return askResearchModel(call, prompt, m_deps.session, cancellation(), m_deps.log);
}

} // namespace kiv::autonomy::research
