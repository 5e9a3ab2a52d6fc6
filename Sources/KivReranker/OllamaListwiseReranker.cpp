/*
 * Has a language model on an Ollama server rank the candidates in one request: buildPrompt numbers
 * them from 1, requestBody wraps the prompt as JSON, and parseRanking turns the numbers in the
 * free-text answer back into candidate ids. The numbering ties the two ends together, so a change
 * to it in buildPrompt must be matched in parseRanking. A failed request, an unreadable or late
 * answer, or one with no usable number yields the input order.
 */
#include "KivReranker/OllamaListwiseReranker.h"

#include "KivBase/Ascii.h"
#include "KivReranker/RerankerHttp.h"
#include "KivBase/Json.h"
#include "KivHttp/HttpClient.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace kiv::reranker {

namespace {

// A JSON string literal, quotes included; text that is not UTF-8 is repaired
// so the body stays valid JSON whatever the candidate holds.
std::string jsonStringLiteral(std::string_view text)
{
    return json::dump(json::Value(std::string(text)));
}

// The shortest form that reads back as the same double, with ".0" on whole numbers.
std::string shortestDouble(double value)
{
    // 0 is formatted as "0" and becomes "0.0"; 0.7 is left alone.
    auto text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// Whether the UTF-8 character at `at` has a numeric property; ASCII digits
// and the common decimal digits of other scripts.
std::size_t numericLength(std::string_view text, std::size_t at)
{
    // The result is the character's length in bytes, 0 meaning not numeric. The caller keeps `at`
    // inside the text.
    if (base::isAsciiDigit(text[at]))
        return 1;
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80)
        return 0;
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (at + length > text.size())
        return 0;
    auto piece = text.substr(at, length);
    // Fullwidth digits, Arabic-Indic digits, superscripts: counted as numeric
    // but never parsed as ASCII.
    static constexpr std::string_view numericPrefixes[] = { "\xEF\xBC", "\xD9\xA0", "\xD9\xA1", "\xD9\xA2", "\xD9\xA3", "\xD9\xA4", "\xD9\xA5",
        "\xD9\xA6", "\xD9\xA7", "\xD9\xA8", "\xD9\xA9", "\xC2\xB2", "\xC2\xB3", "\xC2\xB9", "\xC2\xBD" };
    // The fullwidth prefix is shared with punctuation, so its third byte must lie in 0x90 to 0x99:
    // a fullwidth comma (EF BC 8C) fails and separates numbers like an ASCII one.
    for (auto prefix : numericPrefixes) {
        if (piece.starts_with(prefix) && (prefix != "\xEF\xBC" || (piece.size() == 3 && static_cast<unsigned char>(piece[2]) >= 0x90
                                                                       && static_cast<unsigned char>(piece[2]) <= 0x99)))
            return length;
    }
    return 0;
}

} // namespace

OllamaListwiseReranker::OllamaListwiseReranker(Options options)
    : m_options(std::move(options))
{
}

std::string OllamaListwiseReranker::buildPrompt(const std::string& query, const std::vector<RerankCandidate>& candidates,
    std::size_t perCandidateChars)
{
    std::string prompt = "You are a search relevance judge. Given a query and " + std::to_string(candidates.size())
        + " candidate documents, return the document NUMBERS in order from most relevant to least relevant. Respond with ONLY the "
          "numbers separated by commas \xE2\x80\x94 no explanation, no quotes.\n\nQuery: "
        + text::characterPrefix(query, maxQueryCharacters) + "\n\nCandidates:";
    for (std::size_t index = 0; index < candidates.size(); ++index)
        prompt += "\n[" + std::to_string(index + 1) + "] " + text::characterPrefix(candidates[index].text, perCandidateChars);
    prompt += "\n\nRanking (most relevant first, comma-separated numbers, no other text):";
    return prompt;
}

std::string OllamaListwiseReranker::requestBody(const std::string& prompt) const
{
    auto model = jsonStringLiteral(m_options.model);
    // Only the strings need escaping, so the numbers are written in as they are. With stream off,
    // Ollama answers with one JSON object, which rerank can parse whole.
    return "{\"model\":" + model + ",\"prompt\":" + jsonStringLiteral(prompt) + ",\"stream\":false,\"options\":{\"temperature\":"
        + shortestDouble(m_options.temperature) + ",\"num_ctx\":" + std::to_string(m_options.numCtx) + "}}";
}

std::optional<std::vector<std::int64_t>> OllamaListwiseReranker::parseRanking(const std::string& response,
    const std::vector<RerankCandidate>& candidates, int topK)
{
    std::string text;
    // Brackets and quotes are dropped, so "[3], [1]" reads as "3, 1".
    for (char c : response) {
        if (std::string_view("[](){}\"'").find(c) != std::string_view::npos)
            continue;
        text += (c == '\n' || c == '\t') ? ' ' : c;
    }
    std::vector<std::size_t> picks;
    std::string run;
    bool runIsASCII = true;
    auto closeRun = [&] {
        // A run that mixes in a non-ASCII digit is dropped whole: "3²" gives no pick instead of 3.
        // Numbers that overflow, 0, and those above the candidate count are dropped too.
        if (!run.empty() && runIsASCII) {
            std::uint64_t value = 0;
            auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
            if (error == std::errc() && end == run.data() + run.size() && value >= 1 && value <= candidates.size())
                picks.push_back(static_cast<std::size_t>(value));
        }
        run.clear();
        runIsASCII = true;
    };
    for (std::size_t at = 0; at < text.size();) {
        auto length = numericLength(text, at);
        if (length == 0) {
            // Stepping one byte is enough even inside a multi-byte character, because no numeric
            // prefix starts with a continuation byte.
            closeRun();
            ++at;
            continue;
        }
        runIsASCII = runIsASCII && length == 1;
        run.append(text, at, length);
        at += length;
    }
    // Ends a number that reaches the end of the text, where no separator follows.
    closeRun();
    if (picks.empty())
        return std::nullopt;
    std::vector<std::size_t> order;
    // The first mention decides the place, then unmentioned candidates follow in input order: with
    // 4 candidates, picks 3, 1, 3 become 3, 1, 2, 4.
    for (auto pick : picks) {
        if (std::ranges::find(order, pick) == order.end())
            order.push_back(pick);
    }
    for (std::size_t number = 1; number <= candidates.size(); ++number) {
        if (std::ranges::find(order, number) == order.end())
            order.push_back(number);
    }
    std::vector<std::int64_t> ids;
    for (auto number : order) {
        if (static_cast<int>(ids.size()) >= topK)
            break;
        ids.push_back(candidates[number - 1].id);
    }
    return ids;
}

std::vector<std::int64_t> OllamaListwiseReranker::rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK)
{
    if (candidates.empty())
        return {};
    auto fallback = inputOrder(candidates, topK);
    auto started = std::chrono::steady_clock::now();
    auto response = postJSON(m_options.ollamaBaseURL + "/api/generate", requestBody(buildPrompt(query, candidates, m_options.perCandidateChars)), m_options.totalTimeout);
    if (!response)
        return fallback;
    auto body = kiv::json::parse(response->body);
    // contains() comes before the non-const operator[], which would insert a null for a missing
    // key.
    if (!body || !body->is_object() || !body->contains("response") || !(*body)["response"].is_string())
        return fallback;
    if (std::chrono::steady_clock::now() - started > m_options.totalTimeout)
        return fallback;
    return parseRanking((*body)["response"].get<std::string>(), candidates, topK).value_or(fallback);
}

} // namespace kiv::reranker
