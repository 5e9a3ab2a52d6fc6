#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::usage {

struct ProviderBalance {
    enum class Status { ok, noKey, unsupported, error };

    std::string provider;
    Status status { Status::noKey };
    std::optional<std::string> display;
    std::optional<double> usedFraction;
    std::optional<std::string> detail;

    bool operator==(const ProviderBalance&) const = default;
};

// "ok", "noKey", "unsupported", "error".
std::string_view rawValue(ProviderBalance::Status status);

// Where the providers answer. Each is a setting with the provider's own
// host as its default, so tests and proxies can point elsewhere.
struct ProviderBalanceHosts {
    static constexpr std::string_view openAIKey = "kiv.usage.balances.openAIBaseURL";
    static constexpr std::string_view elevenLabsKey = "kiv.usage.balances.elevenLabsBaseURL";
    static constexpr std::string_view deepSeekKey = "kiv.usage.balances.deepSeekBaseURL";

    std::string openAI { "https://api.openai.com" };
    std::string elevenLabs { "https://api.elevenlabs.io" };
    std::string deepSeek { "https://api.deepseek.com" };
    // The usage page named in OpenAI's hint, without a scheme.
    std::string openAIUsagePage { "platform.openai.com/usage" };
    // PEM file of the certificates to trust instead of the system's.
    std::string caFile {};

    static ProviderBalanceHosts fromSettings(const defaults::UserDefaults& settings);
};

// n with the grouping separators of the locale (ICU's default when empty):
// 12345 reads 12,345 in US English.
std::string formatThousands(long long n, std::string_view localeName = {});

enum class RefreshMode {
    ifStale, // nothing happens when rows younger than 300 s are shown
    force,
};

// How much credit is left at the paid providers for which a key is stored:
// OpenAI, ElevenLabs and DeepSeek asked at once, Anthropic a placeholder.
// Keys go only into each provider's authentication header.
class ProviderBalancesService {
public:
    using KeySource = std::function<std::map<std::string, std::string>()>;
    using NowFunction = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::seconds freshness { 300 };
    static constexpr std::chrono::seconds requestTimeout { 60 };

    // `now` is where the rows' age is measured.
    ProviderBalancesService(
        KeySource keys, ProviderBalanceHosts hosts, std::string localeName = {}, NowFunction now = std::chrono::system_clock::now);

    // Returns when the four rows are stored, or at once while they are fresh.
    void refresh(RefreshMode mode);

    std::vector<ProviderBalance> balances() const;
    bool isLoading() const;
    std::chrono::system_clock::time_point lastFetchedAt() const;

    ProviderBalance fetchOpenAI() const;
    ProviderBalance fetchElevenLabs() const;
    ProviderBalance fetchDeepSeek() const;
    ProviderBalance anthropicPlaceholder() const;

private:
    std::optional<std::string> key(std::string_view name) const;

    KeySource m_keys;
    ProviderBalanceHosts m_hosts;
    std::string m_localeName;
    NowFunction m_now;
    mutable std::mutex m_mutex;
    std::vector<ProviderBalance> m_balances;
    bool m_isLoading { false };
    std::chrono::system_clock::time_point m_lastFetchedAt {};
};

} // namespace kiv::usage
