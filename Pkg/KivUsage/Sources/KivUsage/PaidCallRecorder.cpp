/*
 * Reads token counts from provider replies, prices them and passes them on. A reply body goes
 * through one of the two parse methods, which differ only in the key names they look up. The
 * counts then go to record, which adds the price and logs the call in the store, or to
 * countTokens, which feeds the tracker. The price table is the only shared data and is constant.
 */
#include "KivUsage/PaidCallRecorder.h"

#include "KivUsage/TokenTracker.h"
#include "KivUsage/UsageStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "KivBase/NlohmannJson.h"

namespace kiv::usage {

namespace {

// A count that is not an integral JSON number is truncated toward zero; one
// beyond the 64-bit range is pinned to its end.
int64_t tokenCount(const nlohmann::json& usage, const char* key)
{
    auto member = usage.find(key);
    if (member == usage.end())
        return 0;
    // The library counts unsigned numbers as integers too, so they are excluded here and pinned
    // below.
    if (member->is_number_integer() && !member->is_number_unsigned())
        return member->get<int64_t>();
    if (member->is_number_unsigned())
        return static_cast<int64_t>(std::min<uint64_t>(member->get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    if (!member->is_number_float())
        return 0;
    double value = std::trunc(member->get<double>());
    if (!std::isfinite(value))
        return 0;
    // This is 2^63, the first double past the int64_t range. Casting a value outside that range is
    // undefined, so both ends are handled before the cast; 12.9 simply becomes 12.
    constexpr double kLimit = 9.2233720368547748e18;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

PaidCallRecorder::TokenCounts parseUsage(std::string_view body, const char* inputKey, const char* outputKey)
{
    auto document = nlohmann::json::parse(body, nullptr, false);
    // A body that is not a JSON object, or has no `usage` object, gives default counts instead of
    // an error.
    if (document.is_discarded() || !document.is_object())
        return {};
    auto usage = document.find("usage");
    if (usage == document.end() || !usage->is_object())
        return {};
    return {tokenCount(*usage, inputKey), tokenCount(*usage, outputKey)};
}

} // namespace

const std::map<std::string, PaidCallRecorder::Rates, std::less<>>& PaidCallRecorder::rates()
{
    // Built once, on the first call. The transparent comparator lets usd look up a string_view
    // without making a string.
    static const std::map<std::string, Rates, std::less<>> table {
        {"claude-sonnet-4-6", {3.0, 15.0}},
        {"claude-opus-4-6", {15.0, 75.0}},
        {"claude-opus-4-7", {15.0, 75.0}},
        {"claude-haiku-4-5", {1.0, 5.0}},
        {"gpt-4o", {2.5, 10.0}},
        {"gpt-4o-mini", {0.15, 0.6}},
    };
    return table;
}

double PaidCallRecorder::usd(std::string_view model, int64_t inputTokens, int64_t outputTokens)
{
    // Only an exact name matches: a model name with a suffix added is priced with default Rates.
    auto found = rates().find(model);
    Rates rate = found == rates().end() ? Rates {} : found->second;
    return rate.usd(inputTokens, outputTokens);
}

void PaidCallRecorder::record(UsageStore& store, std::string_view source, std::string_view model, int64_t inputTokens, int64_t outputTokens,
    const std::optional<std::string>& agentId, const std::optional<std::string>& chatId)
{
    store.logCall(model, inputTokens, outputTokens, usd(model, inputTokens, outputTokens), agentId, chatId, source);
}

void PaidCallRecorder::countTokens(TokenTracker& tracker, std::string_view agentId, std::string_view model, int64_t inputTokens, int64_t outputTokens)
{
    // Negative counts become 0 before the sum, so -5 and 20 are recorded as 0, 20 and a total of
    // 20.
    auto prompt = std::max<int64_t>(inputTokens, 0);
    auto completion = std::max<int64_t>(outputTokens, 0);
    tracker.record({ .agentID = agentId.empty() ? std::string("unknown") : std::string(agentId),
        .timestamp = TokenTracker::Clock::now(),
        .promptTokens = prompt,
        .completionTokens = completion,
        .totalTokens = prompt + completion,
        .model = std::string(model) });
}

PaidCallRecorder::TokenCounts PaidCallRecorder::parseAnthropicUsage(std::string_view body)
{
    return parseUsage(body, "input_tokens", "output_tokens");
}

PaidCallRecorder::TokenCounts PaidCallRecorder::parseOpenAIUsage(std::string_view body)
{
    return parseUsage(body, "prompt_tokens", "completion_tokens");
}

} // namespace kiv::usage
