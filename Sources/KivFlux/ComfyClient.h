#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::flux {

inline constexpr std::int64_t kMebibyte = 1'048'576;

// Receives every failure line of a client; called from whichever thread the
// client runs on.
using LogError = std::function<void(const std::string& line)>;

// Waits `duration` or until `stop` is requested, whichever comes first.
using Sleeper = std::function<void(std::chrono::nanoseconds duration, std::stop_token stop)>;

// The real wait: a condition variable that the stop request wakes.
void sleepUnlessStopped(std::chrono::nanoseconds duration, std::stop_token stop);

// The limits of one kind of request.
struct TransferLimits {
    std::int64_t maxBytes { 0 };
    double idleTimeout { 0 };
    double absoluteTimeout { 0 };
};

// How a refused queue request shows the server's answer in its line.
enum class RefusalBody {
    omitted,       // "P /prompt failed: HTTP 400"
    quoted,        // " — " and the start of the body, "<binary>" when not UTF-8
    quotedOrEmpty, // the same, with nothing after the dash when not UTF-8
};

// What sets one workflow client apart from the others; every other step of
// the protocol is shared.
struct ComfyMember {
    std::string prefix {};
    std::string probePath {};
    std::int64_t probeMaxBytes { kMebibyte };
    // Applied to the probe's status and body when the fetch succeeded.
    std::function<bool(int status, const std::string& body)> probeTest {};
    std::string boundaryPrefix {};
    std::string fileNamePrefix {};
    // The file list of an output node: the first key that holds a list of
    // objects, else the last key.
    std::vector<std::string> outputKeys { "images" };
    TransferLimits queue { 5 * kMebibyte, 180, 200 };
    int pollBound { 300 };
    TransferLimits output { 50 * kMebibyte, 30, 60 };
    RefusalBody refusalBody { RefusalBody::omitted };
};

// Where a client finds its server and how it waits; the same for every
// member an assembly makes.
struct ComfyConnection {
    std::string baseURL {};
    double healthCacheDuration { 60 };
    LogError logError {};
    // The probe cache's time; the machine's steady clock when absent.
    const Clock* clock { nullptr };
    // The one-second waits of the poll; sleepUnlessStopped when empty.
    Sleeper sleeper {};
};

// A workflow run's answer when its history entry holds outputs.
enum class PollCycle {
    pending,   // look again after the next wait
    finished,  // the reader has its result
    abandoned, // the reader gave up and said why
};

// The ComfyUI protocol every local generator speaks: the probe with its
// cache, the picture upload, queueing a graph, the history poll and the
// output download. Nothing throws: each operation answers its result or
// nothing, after at most one failure line. Only the probe cache is shared
// between calls, so several runs may be in flight at once.
class ComfyClient {
public:
    ComfyClient(ComfyMember member, ComfyConnection connection);

    const std::string& baseURL() const { return m_baseURL; }
    const ComfyMember& member() const { return m_member; }

    bool checkAvailable();

    // The name the server stored the picture under. `label` goes between the
    // file-name prefix and the time.
    std::optional<std::string> upload(const std::string& picture, std::string_view label = {});

    // The prompt id of the queued graph.
    std::optional<std::string> queue(const nlohmann::json& graph);

    // Looks the run up once a second, at most the member's bound, handing
    // each "outputs" object and the look-up's number (1 for the first) to
    // `read`; true once it says finished.
    using OutputsReader = std::function<PollCycle(const nlohmann::json& outputs, int lookup)>;
    bool poll(const std::string& promptId, std::stop_token stop, const OutputsReader& read);

    // The common poll: the first output node whose first file downloads.
    std::optional<std::string> pollFirstFile(const std::string& promptId, std::stop_token stop);

    // The first file of one output node's list, fetched from /view.
    std::optional<std::string> downloadFirstFile(const nlohmann::json& node);

    // "<baseURL>/view?filename=…&subfolder=…&type=…", each value percent-encoded.
    std::string viewURL(std::string_view filename, std::string_view subfolder, std::string_view type) const;

    void report(const std::string& line) const;

private:
    std::string address(std::string_view path) const;
    net::FetchResult<net::DataWithStatus> fetch(std::string_view url, std::string_view method, const std::optional<std::string>& body,
        const net::HeaderMap& headers, const TransferLimits& limits) const;
    std::string refusalLine(int status, const std::string& body) const;
    Clock::TimePoint now() const;

    const ComfyMember m_member;
    const std::string m_baseURL;
    const double m_healthCacheDuration;
    const LogError m_logError;
    const Clock* const m_clock;
    const Sleeper m_sleeper;
    const net::FetchSession m_session {};

    std::mutex m_mutex;
    std::optional<bool> m_available;
    std::optional<Clock::TimePoint> m_checkedAt;
};

// A seed drawn uniformly from 0 … 2,147,483,647.
std::int64_t randomSeed();

// A link to output 0 of node `id`.
nlohmann::json link(std::string_view id);

// One node of a workflow graph.
nlohmann::json workflowNode(std::string_view classType, nlohmann::json inputs);

// Probe tests: the status alone, or a JSON object answer naming `nodeClass`.
bool answeredOK(int status, const std::string& body);
bool listsNodeClass(int status, const std::string& body, std::string_view nodeClass);

} // namespace kiv::flux
