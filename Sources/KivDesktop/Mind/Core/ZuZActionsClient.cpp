/*
 * Runs the reflect, dream and accept exchanges with the gateway and keeps the state a view reads
 * between them. runReflect, runDream and accept mark themselves as running, notify, and pass a
 * request to send, which performs it on background work and delivers a Reply to reflected, dreamed
 * or accepted. Those handlers turn the reply into a status line plus a report or proposals, drop
 * the running mark, notify, and then call the matching finished callback. The static parsers need
 * no client and tolerate missing fields by falling back to defaults.
 */
#include "KivMindCore/ZuZActionsClient.h"

#include "KivBase/Uuid.h"
#include "KivText/Counted.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv::mind {

namespace {

constexpr std::string_view kReflectPath = "/v1/zuz/reflect";
constexpr std::string_view kDreamPath = "/v1/zuz/dream";
constexpr std::string_view kAcceptPath = "/v1/zuz/dream/accept";

bool succeeded(int status) { return status >= 200 && status <= 299; }

std::int64_t integerOr0(const json::Value& object, std::string_view key)
{
    const auto* value = json::find(object, key);
    // A number written with a fraction, such as 3.0, is not an integer to the JSON library and
    // reads as 0.
    return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

double numberOr(const json::Value& object, std::string_view key, double fallback)
{
    const auto* value = json::find(object, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

// The four texts are required, and a missing one drops the fact; the remaining fields are optional
// or have defaults. The id is made here rather than read, so parsing the same answer twice gives
// the same fact two different ids.
std::optional<ReflectFact> factIn(const json::Value& object)
{
    ReflectFact fact;
    // Each JSON key is paired with a pointer to the member it fills, so one loop body covers all
    // four fields.
    for (auto [key, field] : { std::pair { "category", &ReflectFact::category }, std::pair { "subject", &ReflectFact::subject },
             std::pair { "predicate", &ReflectFact::predicate }, std::pair { "object", &ReflectFact::object } }) {
        auto text = json::stringIfPresent(object, key);
        if (!text)
            return std::nullopt;
        fact.*field = std::move(*text);
    }
    fact.id = Uuid::random().text();
    fact.confidence = numberOr(object, "confidence", 0.8);
    const auto* conflict = json::find(object, "isConflict");
    // Just a JSON true counts: the number 1 or the text "true" leaves the flag false.
    fact.isConflict = conflict && conflict->is_boolean() && conflict->get<bool>();
    fact.priorValue = json::stringIfPresent(object, "priorValue");
    fact.evidence = json::stringIfPresent(object, "evidence");
    return fact;
}

using text::counted;

std::string failedText(std::string_view what, int status) { return fmt::format("{} failed (HTTP {})", what, status); }

// The brain's reason when its pass ran but the model behind it gave no
// answer; a refusal or a stray error page carries none.
std::optional<std::string> passFailure(std::string_view body)
{
    auto parsed = json::parse(body);
    // A missing status is an empty optional, which compares unequal to "failed", so such a body
    // gives no reason either.
    if (!parsed || !parsed->is_object() || json::stringIfPresent(*parsed, "status") != "failed")
        return std::nullopt;
    return json::stringIfPresent(*parsed, "error");
}

// "Reflect failed: <reason>" when the brain says why, else with the status.
std::string failedText(std::string_view what, int status, std::string_view body)
{
    if (auto reason = passFailure(body))
        return fmt::format("{} failed: {}", what, *reason);
    return failedText(what, status);
}

} // namespace

ZuZActionsClient::ZuZActionsClient(desktop::InAppGateway gateway, MainQueue& mainQueue, ZuZActionLimits limits, ActionVoice voice)
    : m_gateway(std::move(gateway))
    , m_limits(limits)
    , m_voice(voice)
    , m_work(mainQueue)
{
}

// Gives no report when the "consolidation" object is absent. Once that object is there a report
// always results, with absent counts as 0 and an absent model as an empty text.
std::optional<ReflectReport> ZuZActionsClient::reflectReportIn(const json::Value& root)
{
    const auto* consolidation = root.is_object() ? json::find(root, "consolidation") : nullptr;
    if (!consolidation || !consolidation->is_object())
        return std::nullopt;
    const auto& c = *consolidation;
    ReflectReport report;
    report.observationsConsidered = integerOr0(c, "observationsConsidered");
    report.factsExtracted = integerOr0(c, "factsExtracted");
    report.factsWritten = integerOr0(c, "factsWritten");
    report.conflictsClosed = integerOr0(c, "factsConflictClosed");
    report.mentionsAdded = integerOr0(c, "mentionsAdded");
    report.elapsedSeconds = numberOr(c, "elapsedSeconds", 0);
    report.model = json::stringIfPresent(c, "model").value_or("");
    const auto* facts = json::find(c, "facts");
    // The two kinds of bad entry are treated differently. A single entry that is not an object, as
    // in [{...}, 5], discards the whole list of facts, while an object without its required texts
    // is skipped alone. The counts above are kept in both cases.
    if (facts && facts->is_array() && std::ranges::all_of(*facts, [](const json::Value& item) { return item.is_object(); }))
        for (const auto& item : *facts)
            if (auto fact = factIn(item))
                report.facts.push_back(std::move(*fact));
    return report;
}

// Unusable entries are skipped one by one, and a root without a "proposals" array gives an empty
// list. A caller therefore can't tell "none proposed" from "not understood" by the result alone.
std::vector<DreamProposal> ZuZActionsClient::proposalsIn(const json::Value& root)
{
    std::vector<DreamProposal> proposals;
    const auto* list = root.is_object() ? json::find(root, "proposals") : nullptr;
    if (!list || !list->is_array())
        return proposals;
    for (const auto& item : *list) {
        if (!item.is_object())
            continue;
        auto text = json::stringIfPresent(item, "text");
        if (!text || text->empty())
            continue;
        // Accept and discard find a proposal by id, so an entry without one gets a random id. An
        // entry holding nothing but its text is thus still listed, with importance 0.7 and source
        // "unknown".
        proposals.push_back({ json::stringIfPresent(item, "id").value_or(Uuid::random().text()), std::move(*text),
            numberOr(item, "importance", 0.7), json::stringIfPresent(item, "source").value_or("unknown") });
    }
    return proposals;
}

std::string ZuZActionsClient::narrative(const ReflectReport& report)
{
    if (report.observationsConsidered == 0)
        return "Nothing new to reflect on right now — your ZuZ is settled.";
    auto read = fmt::format("Read {}", counted(report.observationsConsidered, "scroll"));
    // factsExtracted plays no part here: a pass that extracted 3 facts but wrote none, closed none
    // and linked none still reads as nothing new.
    if (report.factsWritten == 0 && report.conflictsClosed == 0 && report.mentionsAdded == 0)
        return read + ". Nothing new caught — the cluster looked solid.";
    // Zero counts get no sentence. With 2 facts written, 0 conflicts closed and 1 mention added,
    // the result is a Read, a Wrote and a Linked sentence, joined by spaces.
    std::vector<std::string> sentences { read + "." };
    if (report.factsWritten > 0)
        sentences.push_back(fmt::format("Wrote {}.", counted(report.factsWritten, "new fact")));
    if (report.conflictsClosed > 0)
        sentences.push_back(fmt::format("Closed {}.", counted(report.conflictsClosed, "conflict")));
    if (report.mentionsAdded > 0)
        sentences.push_back(fmt::format("Linked {}.", counted(report.mentionsAdded, "mention")));
    return fmt::format("{}", fmt::join(sentences, " "));
}

// The route stores a proposal of ten characters or more that it still
// holds, and answers how many it stored.
AcceptOutcome ZuZActionsClient::acceptOutcome(int status, std::string_view body, const DreamProposal& proposal)
{
    if (!succeeded(status))
        return AcceptOutcome::failed;
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return AcceptOutcome::failed;
    const auto* accepted = json::find(*parsed, "accepted");
    if (!accepted || !accepted->is_number_integer())
        return AcceptOutcome::failed;
    // The request built by accept carries one proposal, so a count above zero means that this one
    // was stored.
    if (accepted->get<std::int64_t>() > 0)
        return AcceptOutcome::saved;
    // A count of zero doesn't say why, so the reason is worked out from the length of the text: 9
    // characters give tooShort, 10 or more give notHeld.
    return text::characterCount(proposal.text) < kMinStoredCharacters ? AcceptOutcome::tooShort : AcceptOutcome::notHeld;
}

std::string ZuZActionsClient::cardReflectLine(const ReflectReport& report)
{
    return fmt::format("Reflect complete in {:.1f}s — {} written, {} mentions, {} closed", report.elapsedSeconds, report.factsWritten,
        report.mentionsAdded, report.conflictsClosed);
}

// Shared by reflect and dream. The idle limit is set separately because limits() is given just the
// total time and the size cap.
http::RequestOptions ZuZActionsClient::passOptions() const
{
    auto options = desktop::InAppGateway::limits(m_limits.passTotal, m_limits.passMaxBytes);
    options.idleTimeout = m_limits.passIdle;
    return options;
}

void ZuZActionsClient::runReflect()
{
    if (m_reflecting || m_dreaming)
        return;
    // The flag and the cleared report are in place before notify, so a listener sees the run as
    // started, and one that calls runReflect or runDream again is turned away by the check above.
    m_reflecting = true;
    m_status = "Reflecting…";
    m_report.reset();
    notify();
    send(m_gateway.request("POST", kReflectPath), passOptions(), [this](Reply reply) { reflected(reply); });
}

// Separates three cases: no body means that no answer came, a status outside 200 to 299 is a
// refusal, and the rest is a finished pass. A finished pass whose report can't be read still
// counts as a success; it gets a general line and leaves m_report empty.
void ZuZActionsClient::reflected(const Reply& reply)
{
    if (!reply.body) {
        m_status = "Reflect failed: " + reply.failure;
    } else if (!succeeded(reply.status)) {
        m_status = failedText("Reflect", reply.status, *reply.body);
    } else {
        auto parsed = json::parse(*reply.body);
        auto report = parsed ? reflectReportIn(*parsed) : std::nullopt;
        const bool card = m_voice == ActionVoice::statsCard;
        if (!report) {
            m_status = card ? "Reflection complete — clusters refreshed" : "Reflect complete — clusters refreshed";
        } else {
            if (card)
                m_status = cardReflectLine(*report);
            else
                m_status = report->factsWritten > 0 ? "Reflect complete" : "Reflect complete — no new facts this pass";
            // The move comes last because the status lines above still read the report.
            m_report = std::move(report);
        }
    }
    // The running flag and the result are settled before the callbacks, so reflectFinished can
    // read lastPassSucceeded and can start a dream at once.
    m_reflecting = false;
    m_lastPassSucceeded = reply.body && succeeded(reply.status);
    notify();
    if (reflectFinished)
        reflectFinished();
}

void ZuZActionsClient::runDream()
{
    if (m_reflecting || m_dreaming)
        return;
    m_dreaming = true;
    m_status = "Dreaming…";
    // Proposals from the previous dream go as soon as a new one starts, so undecided ones are not
    // restored if this pass fails.
    m_proposals.clear();
    notify();
    send(m_gateway.request("POST", kDreamPath), passOptions(), [this](Reply reply) { dreamed(reply); });
}

void ZuZActionsClient::dreamed(const Reply& reply)
{
    // Stays empty when the pass fails. A successful answer without a readable status sets
    // "unknown" instead, so the two can be told apart.
    m_dreamStatus.clear();
    if (!reply.body) {
        m_status = "Dream failed: " + reply.failure;
    } else if (!succeeded(reply.status)) {
        m_status = failedText("Dream", reply.status, *reply.body);
    } else {
        auto parsed = json::parse(*reply.body);
        m_proposals = parsed ? proposalsIn(*parsed) : std::vector<DreamProposal> {};
        const bool object = parsed && parsed->is_object();
        m_dreamStatus = object ? json::stringIfPresent(*parsed, "status").value_or("unknown") : "unknown";
        // The card adds how long the pass took, when the answer says.
        std::string took;
        // Needs a whole number: 12 gives " in 12s", while 12.5 or a missing value adds nothing.
        // The time is shown just when there are proposals to review.
        if (m_voice == ActionVoice::statsCard && object)
            if (auto seconds = json::find(*parsed, "duration_seconds"); seconds && seconds->is_number_integer())
                took = fmt::format(" in {}s", seconds->get<std::int64_t>());
        const auto n = static_cast<std::int64_t>(m_proposals.size());
        // The stats card shows no proposals from a stubbed pass. With the button row voice the
        // same answer keeps its proposals and gets the usual line.
        if (m_voice == ActionVoice::statsCard && m_dreamStatus == "stubbed") {
            m_proposals.clear();
            m_status = "Dream pass not yet wired — synthesis is the next step";
        } else {
            m_status = n > 0 ? fmt::format("Dream complete{} — {} to review", took, counted(n, "proposal")) : "Dream complete — no new threads proposed";
        }
    }
    m_dreaming = false;
    m_lastPassSucceeded = reply.body && succeeded(reply.status);
    notify();
    if (dreamFinished)
        dreamFinished();
}

void ZuZActionsClient::accept(const std::string& id)
{
    auto listed = std::ranges::find(m_proposals, id, &DreamProposal::id);
    // An id that is no longer listed, or whose keep is still under way, is ignored without a
    // notification, so a double click sends one request.
    if (listed == m_proposals.end() || m_accepting.contains(id))
        return;
    // A copy, because the list can change during notify or before the reply arrives, which would
    // leave the iterator dangling. The reply handler gets its own copy for the same reason.
    auto proposal = *listed;
    m_accepting.insert(id);
    notify();
    // The route stores only what its dream pass proposed, found by id; the
    // rest rides along for a brain that reads it.
    nlohmann::json body { { "proposals",
        nlohmann::json::array({ { { "id", proposal.id }, { "text", proposal.text }, { "importance", proposal.importance }, { "source", proposal.source } } }) } };
    auto options = desktop::InAppGateway::limits(m_limits.acceptTotal, m_limits.acceptMaxBytes);
    options.idleTimeout = m_limits.acceptIdle;
    send(m_gateway.request("POST", kAcceptPath, json::dump(body)), options, [this, proposal](Reply reply) { accepted(proposal, reply); });
}

// Saved and notHeld remove the proposal from the list; tooShort and failed leave it there, so it
// can be tried again or discarded. The in-flight mark is erased first, so listeners see the keep
// as ended whatever its outcome.
void ZuZActionsClient::accepted(const DreamProposal& proposal, const Reply& reply)
{
    m_accepting.erase(proposal.id);
    auto outcome = reply.body ? acceptOutcome(reply.status, *reply.body, proposal) : AcceptOutcome::failed;
    switch (outcome) {
    case AcceptOutcome::saved:
        std::erase_if(m_proposals, [&](const DreamProposal& listed) { return listed.id == proposal.id; });
        m_status = m_voice == ActionVoice::statsCard ? "Proposal saved to ZuZ" : "Saved to ZuZ";
        break;
    case AcceptOutcome::tooShort:
        m_status = "Nothing stored (text too short)";
        break;
    case AcceptOutcome::notHeld:
        // The route no longer holds it: keeping it again can never store it.
        std::erase_if(m_proposals, [&](const DreamProposal& listed) { return listed.id == proposal.id; });
        m_status = "Proposal already in ZuZ — skipped";
        break;
    case AcceptOutcome::failed:
        // The failed outcome covers three causes, told apart here: no answer at all, a refusing
        // status, and a successful status whose body had no whole-number "accepted".
        if (!reply.body)
            m_status = "Accept failed: " + reply.failure;
        else if (!succeeded(reply.status))
            m_status = failedText("Accept", reply.status);
        else
            m_status = "Accept failed: the answer was not understood";
        break;
    }
    notify();
    if (acceptFinished)
        acceptFinished(outcome);
}

void ZuZActionsClient::discard(const std::string& id)
{
    // Removes each entry that shares the id, and notifies just when something was removed.
    if (std::erase_if(m_proposals, [&](const DreamProposal& listed) { return listed.id == id; }) > 0)
        notify();
}

void ZuZActionsClient::dismissAll()
{
    // Keeps under way are not cancelled: their ids stay in m_accepting, and their replies still
    // update the status line.
    m_proposals.clear();
    notify();
}

void ZuZActionsClient::dismissReport()
{
    m_report.reset();
    notify();
}

// The first function does the blocking exchange and touches no view state, just m_http and the
// request and options moved into it; its Reply is then handed to done. m_work is declared after
// m_http and is therefore destroyed before it.
void ZuZActionsClient::send(http::HttpRequest request, http::RequestOptions options, std::function<void(Reply)> done)
{
    m_work.run(
        [this, request = std::move(request), options = std::move(options)]() -> Reply {
            auto answer = m_http.sendReadingRefusals(request, options);
            // An empty body marks an exchange without an answer, with the reason in failure. An
            // answer with an error status still carries its body, from which failedText can take
            // the brain's reason.
            if (!answer)
                return { 0, std::nullopt, answer.error().message };
            return { answer->status, std::move(answer->body), {} };
        },
        std::move(done));
}

void ZuZActionsClient::notify() const
{
    if (changed)
        changed();
}

} // namespace kiv::mind
