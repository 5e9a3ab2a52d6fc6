#pragma once

#include "KivBase/Time.h"
#include "KivNet/FetchError.h"
#include "KivNet/SafeFetch.h"
#include "KivSettingsCore/StatusText.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The Live Status section's reading of the gateway: whether it answers its
// health route, with the features and local models it reports, and the
// coding-agent instances its fleet lists.
class LiveStatusSection {
public:
    static constexpr std::chrono::seconds kRefreshInterval { 5 };
    static constexpr std::int64_t kMaxBodyBytes = 1'048'576;
    static constexpr double kIdleTimeout = 2;
    static constexpr double kAbsoluteTimeout = 5;
    static constexpr std::string_view kHealthPath = "/v1/health";
    static constexpr std::string_view kInstancesPath = "/v1/mainline/instances";

    // This section's own reading of the health route, apart from the
    // title bar's monitor.
    struct BrainStatus {
        bool online { false };
        int featureCount { 0 };
        int localModelCount { 0 };
        friend bool operator==(const BrainStatus&, const BrainStatus&) = default;
    };

    struct HarnessInstance {
        std::string id;
        std::string name;
        bool isHealthy { false };
        std::int64_t activeTasks { 0 };
        std::int64_t totalCompleted { 0 };
        // None when missing or in a form that is not an internet date-time.
        std::optional<time::TimePoint> lastHeartbeat {};
        std::vector<std::string> capabilities {};
    };

    using Reply = net::FetchResult<net::DataWithStatus>;

    // A failed request, a status outside 2xx or a body that is not a JSON
    // object is offline.
    static BrainStatus decodeBrainStatus(const Reply& reply);
    // In reply order, without the records that lack a text id or name;
    // empty on any failure.
    static std::vector<HarnessInstance> decodeInstances(const Reply& reply);

    // Online, it names where the gateway listens: the loopback host it was
    // given, or every interface for any other host ("" when not known);
    // offline, where the desktop dials it.
    static std::string statusLine(const BrainStatus& status, std::uint16_t port, std::string_view listenHost);
    // "<healthy> / <all> healthy".
    static std::string healthyCount(const std::vector<HarnessInstance>& instances);
    static std::string_view emptyInstancesText(const BrainStatus& status);
    // The dot of an instance row: health and whether it is busy.
    static SystemColor instanceDot(const HarnessInstance& instance);
    // "last heartbeat 42s ago", or with "—" when it could not be read.
    static std::string heartbeatText(const HarnessInstance& instance, time::TimePoint now);
};

} // namespace kiv::settings
