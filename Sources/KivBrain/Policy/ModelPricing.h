#pragma once

#include "KivBrain/Models/ImmunePublisher.h"
#include "KivUsage/Rates.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kiv::brain {

// Told about a model the price table does not know: the model name and the
// call's input and output token counts. Must not block.
using PricingMissPublisher = std::function<void(const std::string& model, int64_t inputTokens, int64_t outputTokens)>;

// Remembers which unpriced models were already reported, so each is handed to
// the publisher once (until the memory is trimmed). Calls run one at a time.
class PricingMissTracker {
public:
    // Past this many names the memory is cut down to kRememberedAfterTrim.
    static constexpr std::size_t kMaxRemembered = 32;
    static constexpr std::size_t kRememberedAfterTrim = 16;

    void setPublisher(PricingMissPublisher publisher);

    // A miss before any publisher is installed is remembered but never published.
    void recordIfNew(const std::string& model, int64_t inputTokens, int64_t outputTokens);

    std::size_t rememberedCount() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_seen;
    PricingMissPublisher m_publisher;
};

// Turns the token counts of a cloud model call into US dollars from a fixed
// per-million-token table. Unknown models cost 0 and are reported once.
class ModelPricing {
public:
    using Rates = usage::Rates;

    ModelPricing() = delete;

    static const std::map<std::string, Rates, std::less<>>& table();

    // A miss in the table is looked up again without a trailing "-YYYYMMDD"
    // stamp.
    static std::optional<Rates> rates(std::string_view model);

    // Negative counts count as 0. An unpriced model costs 0 and is handed to
    // the process-wide miss tracker.
    static double usd(std::string_view model, int64_t inputTokens, int64_t outputTokens);

    // Installs or replaces the process-wide tracker's publisher.
    static void registerMissPublisher(PricingMissPublisher publisher);

    static PricingMissTracker& missTracker();

    // The publisher the brain installs: one "pricing_table_miss" warning on
    // the immune bus per reported miss.
    static PricingMissPublisher immuneBusPublisher(ImmunePublisher publish);
};

} // namespace kiv::brain
