#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/Json.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/HttpClient.h"
#include "KivInAppGateway/InAppGateway.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

struct ReflectFact {
    std::string id;
    std::string category;
    std::string subject;
    std::string predicate;
    std::string object;
    double confidence { 0.8 };
    bool isConflict { false };
    std::optional<std::string> priorValue {};
    std::optional<std::string> evidence {};
};

struct ReflectReport {
    std::int64_t observationsConsidered { 0 };
    std::int64_t factsExtracted { 0 };
    std::int64_t factsWritten { 0 };
    std::int64_t conflictsClosed { 0 };
    std::int64_t mentionsAdded { 0 };
    double elapsedSeconds { 0 };
    std::string model {};
    std::vector<ReflectFact> facts {};
};

struct DreamProposal {
    std::string id;
    std::string text;
    double importance { 0.7 };
    std::string source { "unknown" };
    friend bool operator==(const DreamProposal&, const DreamProposal&) = default;
};

// Which block speaks: the page's reflect and dream row, or the memory stats
// card, whose status lines carry the pass's figures and time.
enum class ActionVoice { buttonRow, statsCard };

// What a keep request came to.
enum class AcceptOutcome { saved, tooShort, notHeld, failed };

// Time limits and reply caps of the three exchanges.
struct ZuZActionLimits {
    std::chrono::milliseconds passIdle { std::chrono::seconds(240) };
    std::chrono::milliseconds passTotal { std::chrono::seconds(240) };
    std::size_t passMaxBytes { 10 * 1024 * 1024 };
    std::chrono::milliseconds acceptIdle { std::chrono::seconds(60) };
    std::chrono::milliseconds acceptTotal { std::chrono::seconds(60) };
    std::size_t acceptMaxBytes { 1024 * 1024 };
};

// The three owner exchanges of the memory dashboard: reflect, dream and the
// keeping of a dream's proposal, with the state the reflect and dream row
// shows (runs, status line, report, proposals awaiting a decision). Reflect
// and dream exclude each other; keeps run independently, each tracked by
// its proposal's id. Main thread only; the requests run on threads of their own.
class ZuZActionsClient {
public:
    static constexpr std::size_t kMinStoredCharacters = 10;

    ZuZActionsClient(desktop::InAppGateway gateway, MainQueue& mainQueue, ZuZActionLimits limits = {}, ActionVoice voice = ActionVoice::buttonRow);

    bool isReflecting() const { return m_reflecting; }
    bool isDreaming() const { return m_dreaming; }
    const std::optional<std::string>& statusMessage() const { return m_status; }
    const std::optional<ReflectReport>& reflectReport() const { return m_report; }
    const std::vector<DreamProposal>& proposals() const { return m_proposals; }
    bool isAccepting(const std::string& id) const { return m_accepting.contains(id); }
    // The "status" of the last dream answer ("complete", or "stubbed" from a
    // brain without the pass).
    const std::string& lastDreamStatus() const { return m_dreamStatus; }

    // Each does nothing while a reflect or a dream runs.
    void runReflect();
    void runDream();
    // Asks the gateway to store the listed proposal of that id.
    void accept(const std::string& id);
    // Local only: the gateway is not told.
    void discard(const std::string& id);
    void dismissAll();
    void dismissReport();

    // Parsing of the answers, shared with the memory stats card.
    static std::optional<ReflectReport> reflectReportIn(const json::Value& root);
    static std::vector<DreamProposal> proposalsIn(const json::Value& root);
    static std::string narrative(const ReflectReport& report);
    static AcceptOutcome acceptOutcome(int status, std::string_view body, const DreamProposal& proposal);
    // The stats card's line for a finished reflection: "Reflect complete in
    // 3.0s — 2 written, 5 mentions, 1 closed".
    static std::string cardReflectLine(const ReflectReport& report);

    // Run on the main thread: after every change; at the end of each
    // reflect or dream run, whatever its outcome; after each keep.
    std::function<void()> changed;
    std::function<void()> reflectFinished;
    std::function<void()> dreamFinished;
    // Whether the reflect or dream that ended last was carried out.
    bool lastPassSucceeded() const { return m_lastPassSucceeded; }
    std::function<void(AcceptOutcome)> acceptFinished;

private:
    struct Reply {
        int status { 0 };
        std::optional<std::string> body;
        std::string failure;
    };

    void send(http::HttpRequest request, http::RequestOptions options, std::function<void(Reply)> done);
    void reflected(const Reply& reply);
    void dreamed(const Reply& reply);
    void accepted(const DreamProposal& proposal, const Reply& reply);
    http::RequestOptions passOptions() const;
    void notify() const;

    desktop::InAppGateway m_gateway;
    ZuZActionLimits m_limits;
    ActionVoice m_voice;
    bool m_reflecting { false };
    bool m_lastPassSucceeded { false };
    bool m_dreaming { false };
    std::optional<std::string> m_status;
    std::optional<ReflectReport> m_report;
    std::vector<DreamProposal> m_proposals;
    std::set<std::string> m_accepting;
    std::string m_dreamStatus;
    http::HttpClient m_http;
    base::BackgroundWork m_work;
};

} // namespace kiv::mind
