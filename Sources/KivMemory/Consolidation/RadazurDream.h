#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Consolidation/RadazurPass.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class MentionsGraph;
class RoDIzuduzUverur;
class WorkerModelQuery;

// Looks back over a window of memories, asks the local model for one insight
// per category and one pattern bridging two categories, and keeps both in
// the fact engine with "dream" provenance, each insight linked to the
// memories it cites. Holds no state from one cycle to the next; a failure
// anywhere gives smaller counts, never an error.
class RadazurDream : public RadazurModelSettings {
public:
    static constexpr std::string_view kLogTag = "RadazurDream";
    static constexpr std::size_t kMaxClusters = 8;
    static constexpr std::size_t kLinesPerCluster = 8;
    static constexpr std::size_t kLineCharacters = 200;
    static constexpr std::size_t kBridgeLines = 5;
    static constexpr std::size_t kBridgeLineCharacters = 160;
    static constexpr std::size_t kMaxInsightsPerReply = 20;
    static constexpr double kInsightConfidence = 0.7;
    static constexpr double kDefaultProposalConfidence = 0.5;

    struct Options {
        std::int64_t hours { 0 };
        std::int64_t maxFacts { 0 };
        std::string model;
    };

    struct Result {
        std::int64_t factsConsidered { 0 };
        std::int64_t insightsGenerated { 0 };
        std::int64_t proposalsSurfaced { 0 };
        std::int64_t mentionsAdded { 0 };
        double elapsedSeconds { 0 };
        std::string model;
    };

    struct Insight {
        std::string title;
        std::string body;
        std::vector<std::int64_t> sourceFactIds;

        friend bool operator==(const Insight&, const Insight&) = default;
    };

    struct Proposal {
        std::string pattern;
        std::vector<std::string> bridgesClusters;
        double confidence { kDefaultProposalConfidence };
        std::optional<std::string> evidence;
    };

    struct WeekFact {
        std::int64_t id { 0 };
        std::string category;
        std::string value;
        time::TimePoint timestamp {};
    };

    using Clusters = std::map<std::string, std::vector<WeekFact>>;

    using Services = RadazurServices;

    explicit RadazurDream(Services services);

    Result cycle(const Options& options) const;

    static std::string insightPrompt(const Clusters& clusters);
    static std::string bridgePrompt(const Clusters& clusters);
    static std::vector<Insight> parseInsights(std::string_view text);
    static std::optional<Proposal> parseProposal(std::string_view text, std::vector<std::string> bridges);

private:
    std::vector<Insight> summarizeClusters(const Clusters& clusters, const Options& options) const;
    std::vector<Proposal> proposeBridgePattern(const Clusters& clusters, const Options& options) const;
    std::optional<std::string> ollamaChat(const std::string& prompt, const Options& options) const;

    Services m_services;
};

} // namespace kiv::memory
