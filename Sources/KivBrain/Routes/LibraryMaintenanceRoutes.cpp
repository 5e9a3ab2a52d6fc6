// Maintenance on request: the portrait of the user, the reflection pass, the
// dream pass and the acceptance of the dream's proposals.

#include "KivBase/Uuid.h"
#include "KivBrain/Routes/LibraryRouteSupport.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cmath>

namespace kiv::brain::library {

namespace {

constexpr std::size_t kMinProposalCharacters = 10;
constexpr double kDefaultProposalImportance = 0.7;
constexpr double kMinProposalImportance = 0.5;
constexpr double kMaxProposalImportance = 0.95;
constexpr std::string_view kProposalCategory = "reflection";
constexpr std::string_view kMissingProposals = "Missing or empty 'proposals' array.";
constexpr std::string_view kProposalKept = "The proposal was not stored and is still there: accept it again.";
// Bad Gateway: the brain answered, the model behind it did not.
constexpr int kModelUnansweredStatus = 502;

// The ids to accept: "ids" as a list of texts, or "proposals" as a list of
// objects whose "id" names a proposal. Whatever else a proposal object
// carries is not read: only text the dream pass wrote is stored.
std::optional<std::vector<std::string>> proposalIDs(const std::optional<json::Value>& body)
{
    if (!body)
        return std::nullopt;
    std::vector<std::string> ids;
    if (const auto* list = json::find(*body, "ids"); list && list->is_array() && !list->empty()) {
        for (const auto& id : *list) {
            if (!id.is_string())
                return std::nullopt;
            ids.push_back(id.get<std::string>());
        }
        return ids;
    }
    const auto* proposals = json::find(*body, "proposals");
    if (!proposals || !proposals->is_array() || proposals->empty())
        return std::nullopt;
    for (const auto& proposal : *proposals) {
        if (!proposal.is_object())
            return std::nullopt;
        ids.push_back(json::stringIfPresent(proposal, "id").value_or(""));
    }
    return ids;
}

double proposalImportance(double importance)
{
    if (!std::isfinite(importance))
        importance = kDefaultProposalImportance;
    return std::clamp(importance, kMinProposalImportance, kMaxProposalImportance);
}

// A pass whose model gave no answer: the caller sees why, not a clean pass.
HTTPResponse passFailed(std::string_view reason, json::Value answer)
{
    answer["status"] = "failed";
    answer["error"] = reason;
    auto response = memoryanswer::json(answer);
    response.statusCode = kModelUnansweredStatus;
    return response;
}

} // namespace

HTTPResponse introspect(const LibraryCall& call)
{
    const auto& services = call.services;
    if (!services.introspect)
        return unavailable("Memory introspection");
    IntrospectionSettings settings;
    settings.ollamaBaseURL = services.ollamaBaseURL;
    if (auto model = call.query("model"); model && !model->empty())
        settings.model = *model;
    bool forceFresh = text::asciiLowercased(call.query("forceFresh").value_or("")) == "true";
    return memoryanswer::json(services.introspect(settings, forceFresh));
}

HTTPResponse reflect(const LibraryCall& call)
{
    const auto& reflection = call.services.reflection;
    if (!reflection.tideSweep || !reflection.consolidate)
        return unavailable("Memory reflection");
    auto summary = reflection.tideSweep();

    ReflectionSettings settings;
    settings.ollamaBaseURL = call.services.ollamaBaseURL;
    settings.hours = integerParam(call, "hours", settings.hours);
    // A negative count takes no observations.
    settings.maxObservations = std::max<int64_t>(0, integerParam(call, "maxObservations", settings.maxObservations));
    if (auto model = call.query("model"); model && !model->empty())
        settings.model = *model;
    auto consolidation = reflection.consolidate(settings);

    auto lastDream = reflection.lastDreamDate ? reflection.lastDreamDate() : std::nullopt;
    if (auto reason = json::stringIfPresent(consolidation, "error"))
        return passFailed(*reason, { { "summary", summary }, { "consolidation", std::move(consolidation) } });
    return memoryanswer::json({
        { "status", "complete" },
        { "summary", summary },
        { "last_reflection", lastDream ? dateText(*lastDream) : std::string("never") },
        { "facts_reviewed", reflection.lastDreamFactsReviewed ? reflection.lastDreamFactsReviewed() : 0 },
        { "consolidation", std::move(consolidation) },
    });
}

HTTPResponse dream(const LibraryCall& call)
{
    const auto& services = call.services;
    if (!services.dream)
        return unavailable("Dreaming");
    int64_t totalScrolls = services.index ? services.index->count() : 0;
    auto report = services.dream();
    // A pass that proposed something stands even when one of its questions
    // went unanswered.
    if (report.failure && report.insights.empty())
        return passFailed(*report.failure, { { "total_scrolls", totalScrolls } });
    auto proposals = json::Value::array();
    for (const auto& insight : report.insights) {
        auto id = Uuid::random().text();
        services.dreamProposals->put(id, insight);
        proposals.push_back({ { "id", id }, { "text", insight.text }, { "importance", insight.importance }, { "source", insight.source } });
    }
    auto count = proposals.size();
    return memoryanswer::json({
        { "status", "complete" },
        { "proposals", std::move(proposals) },
        { "proposal_count", count },
        { "duration_seconds", static_cast<int64_t>(report.durationSeconds) },
        { "total_scrolls", totalScrolls },
    });
}

HTTPResponse dreamAccept(const LibraryCall& call)
{
    auto ids = proposalIDs(call.body);
    if (!ids)
        return badRequest(kMissingProposals);
    auto* index = call.services.index;
    if (!index)
        return unavailable("The memory index");
    auto stored = json::Value::array();
    std::size_t found = 0;
    for (const auto& id : *ids) {
        // Each proposal is taken once: accepting it again finds nothing.
        auto proposal = id.empty() ? std::nullopt : call.services.dreamProposals->take(id);
        found += proposal ? 1 : 0;
        if (!proposal || ::kiv::text::characterCount(proposal->text) < kMinProposalCharacters)
            continue;
        auto source = "dream/" + (proposal->source.empty() ? std::string("unknown") : proposal->source);
        auto added = index->addWithEntitiesReporting(proposal->text, kProposalCategory, source, proposalImportance(proposal->importance), {},
            time::Clock::now());
        if (added) {
            stored.push_back(*added);
            continue;
        }
        auto failure = memoryanswer::addFailure(added.error(), kProposalKept, { { "accepted", stored.size() }, { "ids", stored } });
        if (!failure)
            continue;
        // The proposal goes back on its list, and those after it are not
        // tried: the store that refused this one would refuse them too.
        call.services.dreamProposals->put(id, std::move(*proposal));
        return *failure;
    }
    // Ids that name no proposal (never made, or accepted already) are no
    // acceptance to answer as done.
    if (found == 0)
        return memoryanswer::error(404, "No dream proposal with those IDs: dream again to get new ones.");
    auto accepted = stored.size();
    return memoryanswer::json({ { "accepted", accepted }, { "ids", std::move(stored) } });
}

} // namespace kiv::brain::library
