/*
 * Prices a model call from a fixed table and reports names the table lacks. usd asks rates, which
 * tries the exact name and then the name without its date stamp. When both fail, usd passes the
 * call to a process-wide tracker, which filters out repeats and calls the installed publisher. The
 * tracker's mutex guards both the remembered names and the publisher.
 */
#include "KivBrain/Policy/ModelPricing.h"

#include "KivBase/Ascii.h"

#include <algorithm>
#include <iterator>

namespace kiv::brain {

namespace {

// "-" followed by an eight-digit date, as in "claude-haiku-4-5-20251001".
constexpr std::size_t kDateSuffixLength = 9;

// "claude-sonnet-4-6-20250101" has 26 characters; dropping the last 9 leaves "claude-sonnet-4-6".
// The digits are not checked to be a real date, and a name of 9 characters or fewer comes back
// whole, so the result is never empty unless the input was.
std::string_view stripDateSuffix(std::string_view model)
{
    if (model.size() <= kDateSuffixLength)
        return model;
    const std::string_view suffix = model.substr(model.size() - kDateSuffixLength);
    if (suffix.front() != '-')
        return model;
    if (!base::isAsciiDigits(suffix.substr(1)))
        return model;
    return model.substr(0, model.size() - kDateSuffixLength);
}

} // namespace

void PricingMissTracker::setPublisher(PricingMissPublisher publisher)
{
    std::lock_guard lock(m_mutex);
    m_publisher = std::move(publisher);
}

void PricingMissTracker::recordIfNew(const std::string& model, int64_t inputTokens, int64_t outputTokens)
{
    PricingMissPublisher publisher;
    {
        std::lock_guard lock(m_mutex);
        // insert reports whether the name was new, so test and record are one step under the lock
        // and two threads cannot both report the same name.
        if (!m_seen.insert(model).second)
            return;
        // The 33rd name triggers the cut: 33 - 16 = 17 entries are skipped and 16 kept. The set is
        // unordered, so age plays no part in which ones stay, and a dropped name is published
        // again at its next miss.
        if (m_seen.size() > kMaxRemembered) {
            auto keptFrom = m_seen.begin();
            std::advance(keptFrom, static_cast<std::ptrdiff_t>(m_seen.size() - kRememberedAfterTrim));
            m_seen = std::unordered_set<std::string>(keptFrom, m_seen.end());
        }
        // Copied under the lock, so a concurrent setPublisher cannot replace the function while it
        // is being called.
        publisher = m_publisher;
    }
    // Called unlocked so a publisher that reaches back into pricing cannot deadlock.
    if (publisher)
        publisher(model, inputTokens, outputTokens);
}

std::size_t PricingMissTracker::rememberedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_seen.size();
}

const std::map<std::string, ModelPricing::Rates, std::less<>>& ModelPricing::table()
{
    // Built once on first use. The transparent std::less<> lets find take a string_view without
    // building a string.
    static const std::map<std::string, Rates, std::less<>> rates {
        { "claude-opus-4-8", { 15.0, 75.0 } },
        { "claude-opus-4-7", { 15.0, 75.0 } },
        { "claude-opus-4-6", { 15.0, 75.0 } },
        { "claude-sonnet-4-6", { 3.0, 15.0 } },
        { "claude-haiku-4-5", { 1.0, 5.0 } },
        { "claude-haiku-4-5-20251001", { 1.0, 5.0 } },
    };
    return rates;
}

std::optional<ModelPricing::Rates> ModelPricing::rates(std::string_view model)
{
    const auto& rates = table();
    if (auto found = rates.find(model); found != rates.end())
        return found->second;
    const std::string_view stripped = stripDateSuffix(model);
    // Equal length means no stamp was cut off, and a second lookup would only repeat the first.
    if (stripped.size() == model.size())
        return std::nullopt;
    if (auto found = rates.find(stripped); found != rates.end())
        return found->second;
    return std::nullopt;
}

double ModelPricing::usd(std::string_view model, int64_t inputTokens, int64_t outputTokens)
{
    const std::optional<Rates> modelRates = rates(model);
    if (!modelRates) {
        // The tracker only inserts into a small set and hands the miss to a
        // publisher that must not block, so the caller is not held up.
        missTracker().recordIfNew(std::string(model), inputTokens, outputTokens);
        // A zero here may mean an unknown model as well as a call without cost; callers that must
        // tell them apart can ask rates.
        return 0;
    }
    return modelRates->usd(inputTokens, outputTokens);
}

void ModelPricing::registerMissPublisher(PricingMissPublisher publisher)
{
    missTracker().setPublisher(std::move(publisher));
}

PricingMissTracker& ModelPricing::missTracker()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static PricingMissTracker tracker;
    return tracker;
}

// Wraps the bus function in a callback that turns each miss into a warning. With an empty bus
// function the callback does nothing, so it can be installed either way.
PricingMissPublisher ModelPricing::immuneBusPublisher(ImmunePublisher publish)
{
    return [publish = std::move(publish)](const std::string& model, int64_t inputTokens, int64_t outputTokens) {
        if (!publish)
            return;
        publish(ImmuneEventReport {
            .source = ImmuneSource::agent,
            .severity = ImmuneSeverity::warn,
            .kind = "pricing_table_miss",
            .message = "ModelPricing has no rates for '" + model
                + "'. Cost recorded as $0; bill will exceed UI estimate. Add the model id to ModelPricing.table.",
            .context = {
                { "model", model },
                { "input_tokens", std::to_string(inputTokens) },
                { "output_tokens", std::to_string(outputTokens) },
            },
        });
    };
}

} // namespace kiv::brain
