/*
 * Asks the local model for the next knob setting and lets through only one that is well formed, in
 * range and new. The scores so far are turned into a prompt, the reply is cut down to its JSON
 * object and checked, and the resulting knobs are compared with those already scored. Each failure
 * comes back as an error with its reason, and nothing is retried here: the research loop records
 * it and counts a stale iteration. No state is kept between calls besides the fixed system prompt.
 */
#include "KivMemoryLab/ResearchProposer.h"

#include "KivBase/Json.h"
#include "KivMemoryLab/LenientNumbers.h"
#include "KivText/Text.h"

#include <cmath>
#include <cstdio>

namespace kiv::memorylab {

namespace {

using Knobs = SandboxKnobs;

std::string fixed3(double value)
{
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.3f", value);
    return formatted;
}

// Tolerates prose or a code fence around the object: 'Try {"rrfK": 70} next' gives '{"rrfK": 70}'.
// Two separate objects are taken as one span from the first opening to the last closing brace,
// which the parser then refuses.
std::optional<std::string_view> extractJSON(std::string_view reply)
{
    auto trimmed = text::trimmed(reply, text::kASCIIWhitespace);
    if (trimmed.starts_with('{') && trimmed.ends_with('}'))
        return trimmed;
    auto open = trimmed.find('{');
    auto close = trimmed.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close)
        return std::nullopt;
    return trimmed.substr(open, close - open + 1);
}

// Parsing refuses a key not listed here, so a new knob has to be added to this list, the prompt
// and the reading of values together.
constexpr std::array<std::string_view, 6> knownKeys { "rrfK", "vectorWeight", "keywordWeight", "fetchMultiplier", "label", "rationale" };

Expected<void> checkRange(std::string_view knob, double value, double low, double high)
{
    // Both bounds are allowed values. NaN needs its own test because both comparisons are false
    // for it, and it would otherwise pass.
    if (std::isnan(value) || value < low || value > high)
        return fail(std::string(knob) + " " + json::dump(value) + " is outside " + json::dump(low) + " … " + json::dump(high));
    return {};
}

// Knobs of 60, 1, 1 and 3 give 'rrfK60-v1.000-k1.000-f3'. rrfK is rounded to a whole number, so
// 60.4 gives the same text; a label therefore does not identify a setting. The cast relies on rrfK
// having passed its range check.
std::string generatedLabel(const Knobs& knobs)
{
    return "rrfK" + std::to_string(static_cast<long long>(std::round(knobs.rrfK))) + "-v" + fixed3(knobs.vectorWeight) + "-k"
        + fixed3(knobs.keywordWeight) + "-f" + std::to_string(knobs.fetchMultiplier);
}

std::string metricsLine(const ResearchHistoryEntry& entry, std::string_view separator)
{
    return "recall@1=" + fixed3(entry.recall1) + std::string(separator) + "recall@5=" + fixed3(entry.recall5) + std::string(separator) + "mrr="
        + fixed3(entry.mrr) + std::string(separator) + "latencyMs=" + fixed3(entry.latencyMs);
}

} // namespace

const std::string& ResearchProposer::systemPrompt()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::string prompt = "You are an inner-loop researcher tuning a memory retriever's knobs.\n"
                                      "You see baseline + recent runs, and you propose ONE next configuration.\n"
                                      "Rules:\n"
                                      "- Vary one knob at a time relative to the most recent run.\n"
                                      "- Stay within the documented ranges.\n"
                                      "- Prefer small steps; aggressive jumps tend to overshoot.\n"
                                      "- Output a single-line JSON object only. No prose, no markdown.";
    return prompt;
}

std::string ResearchProposer::buildPrompt(const std::optional<ResearchHistoryEntry>& baseline, const std::vector<ResearchHistoryEntry>& history,
    int window)
{
    std::vector<std::string> lines;
    if (baseline) {
        lines.push_back("Baseline (production retriever):");
        lines.push_back("  " + metricsLine(*baseline, " "));
        lines.push_back("");
    }
    // A negative window counts as zero, which leaves the section of runs out altogether.
    const auto shown = static_cast<std::size_t>(std::max(window, 0));
    // With 12 runs and a window of 8 this is 4, so the last eight are shown, oldest first. The
    // comparison guards the unsigned subtraction, which would wrap around for a history shorter
    // than the window.
    const auto first = history.size() > shown ? history.size() - shown : 0;
    if (first < history.size()) {
        lines.push_back("Recent variant runs (oldest → newest):");
        for (auto at = first; at < history.size(); ++at) {
            const auto& entry = history[at];
            lines.push_back("  - label=" + entry.label + " knobs={rrfK=" + fixed3(entry.knobs.rrfK) + ", vectorWeight=" + fixed3(entry.knobs.vectorWeight)
                + ", keywordWeight=" + fixed3(entry.knobs.keywordWeight) + ", fetchMultiplier=" + std::to_string(entry.knobs.fetchMultiplier)
                + "} → " + metricsLine(entry, ", "));
        }
        lines.push_back("");
    }
    // These ranges and defaults are plain text for the model, while parse enforces the constants
    // of SandboxKnobs. A change to one has to be made in the other, or the model is told of values
    // that are then refused.
    for (std::string_view line : {
             "Propose the NEXT knob configuration to try. Vary at most one knob from the most recent run. Stay within ranges:",
             "  rrfK: 10.0 ... 200.0 (Double, default 60.0)",
             "  vectorWeight: 0.0 ... 4.0 (Double, default 1.0)",
             "  keywordWeight: 0.0 ... 4.0 (Double, default 1.0)",
             "  fetchMultiplier: 1 ... 10 (Int, default 3)",
             "",
             "Respond with ONE JSON object on a single line, no prose:",
             R"({"rrfK": <Double>, "vectorWeight": <Double>, "keywordWeight": <Double>, "fetchMultiplier": <Int>, "label": "<short-tag>", "rationale": "<one sentence>"})",
         })
        lines.emplace_back(line);
    std::string prompt;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (at > 0)
            prompt += '\n';
        prompt += lines[at];
    }
    return prompt;
}

// Checks run from the outside in: an object, known keys, readable numbers, ranges, and only then
// the texts. The first failure ends the parse, so no partly checked proposal is returned.
Expected<ResearchProposal> ResearchProposer::parse(std::string_view reply)
{
    auto jsonText = extractJSON(reply);
    if (!jsonText)
        return fail("the reply holds no JSON object");
    auto parsed = json::parse(*jsonText, { .maxDepth = 16, .maxBytes = LocalOllamaClient::kMaxReplyBytes });
    if (!parsed || !parsed->is_object())
        return fail("the reply's JSON is not an object");
    // Refused rather than ignored: a misspelt knob would otherwise quietly take its default, and
    // the score would be recorded for a setting the model did not mean.
    for (const auto& [key, ignored] : parsed->items()) {
        if (std::ranges::find(knownKeys, key) == knownKeys.end())
            return fail("the proposal names the unknown key '" + key + "'");
    }
    const auto defaults = Knobs::defaults();
    Knobs knobs;
    // A knob that is missing or cannot be read takes its default, not the value of the latest run.
    // A reply of only '{"rrfK": 80}' thus sets the other three back to their defaults.
    knobs.rrfK = lenientDouble(json::find(*parsed, "rrfK")).value_or(defaults.rrfK);
    knobs.vectorWeight = lenientDouble(json::find(*parsed, "vectorWeight")).value_or(defaults.vectorWeight);
    knobs.keywordWeight = lenientDouble(json::find(*parsed, "keywordWeight")).value_or(defaults.keywordWeight);
    knobs.fetchMultiplier = lenientInteger(json::find(*parsed, "fetchMultiplier")).value_or(defaults.fetchMultiplier);
    KIV_TRY(checkRange("rrfK", knobs.rrfK, Knobs::kMinRrfK, Knobs::kMaxRrfK));
    KIV_TRY(checkRange("vectorWeight", knobs.vectorWeight, Knobs::kMinWeight, Knobs::kMaxWeight));
    KIV_TRY(checkRange("keywordWeight", knobs.keywordWeight, Knobs::kMinWeight, Knobs::kMaxWeight));
    if (knobs.fetchMultiplier < Knobs::kMinFetchMultiplier || knobs.fetchMultiplier > Knobs::kMaxFetchMultiplier)
        return fail("fetchMultiplier " + std::to_string(knobs.fetchMultiplier) + " is outside 1 … 10");

    ResearchProposal proposal { knobs, "", "" };
    const auto* label = json::findString(*parsed, "label");
    // A missing or empty label is replaced by one made from the knobs, so history entries can be
    // told apart in the next prompt.
    proposal.label = label && !label->empty() ? *label : generatedLabel(knobs);
    if (const auto* rationale = json::findString(*parsed, "rationale"))
        proposal.rationale = *rationale;
    return proposal;
}

// Compares knobs, not labels, and searches the whole history, not just the window the prompt
// shows; the model may thus repeat a run it no longer sees. Proposals that were refused are not in
// the history, so they block nothing later.
Expected<ResearchProposal> ResearchProposer::unlessTried(ResearchProposal proposal, const ResearchSession& session)
{
    auto sameKnobs = [&](const ResearchHistoryEntry& entry) { return entry.knobs == proposal.knobs; };
    if ((session.baseline && sameKnobs(*session.baseline)) || std::ranges::any_of(session.history, sameKnobs))
        return fail("the proposal " + generatedLabel(proposal.knobs) + " repeats a setting already scored");
    return proposal;
}

Expected<ResearchProposal> ResearchProposer::propose(const LocalOllamaClient& client, const ResearchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation)
{
    // num_ctx is the model's context length in tokens, shared by both prompts and the reply, so a
    // longer history window or more text per run eats into it.
    const nlohmann::json options { { "num_ctx", 8192 }, { "temperature", 0.4 } };
    auto reply = client.chatComplete(session.config.proposerModel, systemPrompt(), buildPrompt(session.baseline, session.history, kHistoryWindow),
        options, cancellation);
    // After a cancelled call the loop looks at its stop token before this result, so the error is
    // not recorded as a failed proposal.
    if (reply.empty())
        return fail("the model gave no reply");
    return unlessTried(KIV_TRY(parse(reply)), session);
}

} // namespace kiv::memorylab
