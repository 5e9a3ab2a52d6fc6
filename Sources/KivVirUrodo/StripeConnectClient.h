#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/Error.h"
#include "KivBase/Subscription.h"
#include "KivVirUrodo/ChangeObservers.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kiv::http {
class HttpClient;
}

namespace kiv::virurodo {

struct ModAdminBridge;

struct PayoutStatus {
    enum class Kind { unknown, notStarted, started, pendingVerification, verified, restricted, unavailable, error };
    Kind kind { Kind::unknown };
    // For unavailable and error: what to show.
    std::string message {};

    bool isTerminal() const { return kind == Kind::verified || kind == Kind::restricted; }
    friend bool operator==(const PayoutStatus&, const PayoutStatus&) = default;
};

// Connects the creator's payout account through the store's payouts
// backend: each call fetches a one-time nonce, has the bridge sign it with
// the publishing key, and then starts onboarding (whose link opens in the
// browser) or asks for the account's state. Every outcome lands in
// `status`. Main thread only; the requests run on threads of their own.
class StripeConnectClient {
public:
    static constexpr std::chrono::seconds kRequestLimit { 15 };
    static constexpr std::chrono::seconds kOnboardingLimit { 60 };
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
    static constexpr std::string_view kBackendMissing = "Stripe payouts aren't live yet — the backend isn't deployed.";
    static constexpr std::string_view kSigningUnavailable = "Publishing key unavailable — claim your handle / generate a key first.";
    static constexpr std::string_view kMissingLink = "Onboarding response missing onboardingUrl.";

    struct Options {
        // The backend's https base address, read at each call (a setting).
        std::function<std::string()> baseURL;
        // Certificates to trust instead of the system's, when set.
        std::string caFile;
        const ModAdminBridge& bridge;
        // Opens the onboarding link in the browser; why it did not, as an
        // error the status then shows.
        std::function<Expected<void>(const std::string& url)> openURL;
    };

    StripeConnectClient(Options options, const http::HttpClient& http, MainQueue& mainQueue);

    const PayoutStatus& status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool openedOnboarding() const { return m_openedOnboarding; }

    // Each returns at once while a call runs; `done` runs on the main thread
    // once the outcome is in `status`.
    void beginOnboarding(const std::string& handle, const std::string& pubkeyHex, const std::optional<std::string>& email,
        std::function<void()> done = {});
    void refreshStatus(const std::string& pubkeyHex, std::function<void()> done = {});

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    struct Answer;
    struct Request;
    enum class Call { onboard, status };

    void start(Call call, Request request, std::function<void()> done);
    void signAndSend(Call call, Request request, std::string nonce, std::function<void()> done);
    void evaluate(Call call, const Answer& answer);
    void finish(std::function<void()> done);
    Answer send(const std::string& method, const std::string& url, std::string body, std::chrono::seconds limit) const;

    Options m_options;
    const http::HttpClient& m_http;
    PayoutStatus m_status;
    bool m_busy { false };
    bool m_openedOnboarding { false };
    ChangeObservers m_observers;
    // Last: its threads end before what they use.
    base::BackgroundWork m_work;
};

} // namespace kiv::virurodo
