#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::voice {

struct ElevenLabsVoice {
    std::string voiceID;
    std::string name;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::optional<std::string> previewURL;

    bool operator==(const ElevenLabsVoice&) const = default;
};

enum class RefreshMode {
    ifStale, // nothing is asked while a non-empty list is younger than `freshness`
    force,
};

// The voices and plan of the user's ElevenLabs account, for the voice
// pickers. The key is read from the key store at every refresh and only ever
// sent in the service's own header. Thread-safe: a refresh runs on the
// caller's thread and holds no lock while it waits for the network.
class ElevenLabsVoicesService {
public:
    struct Subscription {
        std::string tier { "unknown" };
        std::int64_t characterCount { 0 };
        std::int64_t characterLimit { 0 };
        bool canUseInstantVoiceCloning { false };
        std::optional<std::int64_t> nextCharacterCountResetUnix;

        bool operator==(const Subscription&) const = default;
    };

    struct State {
        // Sorted by lower-cased name; equal names keep the service's order.
        std::vector<ElevenLabsVoice> voices;
        bool isLoading { false };
        std::optional<std::string> lastError;
        // The end of the latest refresh that reached the network; none yet
        // reads as the distant past.
        std::optional<Clock::TimePoint> lastFetchedAt;
        std::optional<Subscription> subscription;
    };

    // Key name to key text, as the key store answers.
    using KeySource = std::function<std::map<std::string, std::string>()>;
    using Observer = std::function<void(const State&)>;

    static constexpr std::string_view apiKeyName = "ELEVENLABS_API_KEY";
    static constexpr std::string_view apiHostSetting = "ai.qavo.kiv.voice.elevenLabsBaseURL";
    static constexpr std::string_view defaultAPIHost = "https://api.elevenlabs.io";
    static constexpr std::string_view logSubsystem = "ElevenLabs";
    static constexpr std::chrono::seconds freshness { 1800 };
    static constexpr std::int64_t voicesMaxBytes = 5'242'880;
    static constexpr std::int64_t subscriptionMaxBytes = 1'048'576;
    static constexpr double idleTimeout = 30;
    static constexpr double absoluteTimeout = 60;
    static constexpr std::size_t maxVoiceIDLength = 64;

    struct Options {
        KeySource keys;
        // Scheme and host the requests go to; anything but https is refused
        // for the default.
        std::string apiHost { defaultAPIHost };
        net::FetchSession session {};
        // Where freshness is measured; the machine's clock when absent.
        std::shared_ptr<Clock> clock;
    };

    // The host the setting names, or the default when it is unset, empty or
    // not https (said once in the log).
    static std::string apiHostFromSettings(const defaults::UserDefaults& settings);

    explicit ElevenLabsVoicesService(Options options);

    // Never fails: a failed voice list lands in `lastError`, a failed plan
    // keeps the previous one. Without a key the catalogue empties and nothing
    // is asked.
    void refresh(RefreshMode mode);

    State state() const;

    // Calls `observer` with the new state after each change, on the thread
    // that made it, until the handle goes.
    kiv::Subscription observe(Observer observer);

private:
    struct Observers;

    std::optional<std::string> apiKey() const;
    bool isFresh() const;
    void fetchVoices(const std::string& key);
    void fetchSubscription(const std::string& key);
    net::FetchResult<net::DataWithStatus> get(std::string_view path, const std::string& key, std::int64_t maxBytes) const;
    template <typename Change>
    void update(Change change);

    const KeySource m_keys;
    const std::string m_apiHost;
    const net::FetchSession m_session;
    const std::shared_ptr<Clock> m_clock;

    mutable std::mutex m_mutex;
    State m_state;
    std::shared_ptr<Observers> m_observers;
};

} // namespace kiv::voice
