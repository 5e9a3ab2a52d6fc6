/*
 * Asks OpenAI, ElevenLabs and DeepSeek over HTTP how much credit is left and turns each answer
 * into one display row, with a fourth Anthropic row made without a request. A refresh runs the
 * three fetches on threads of their own, waits for them and then swaps in the new rows. Each fetch
 * takes the same path: key, URL, request, status, JSON, amounts; the step that fails decides which
 * row comes back. The fetches read only members set in the constructor and so run without the
 * lock; the mutex guards the rows, the loading flag and the fetch time.
 */
#include "KivUsage/ProviderBalancesService.h"

#include "KivBase/Json.h"
#include "KivHttp/HttpClient.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <expected>
#include <future>
#include <memory>

namespace kiv::usage {

namespace {

using Status = ProviderBalance::Status;

// UTF-8 bytes of an em dash, shown in place of an amount when there is none to show.
constexpr std::string_view dash = "\xE2\x80\x94";
constexpr int httpOK = 200;

// Arguments left out stay empty in the row. A noKey row therefore has no display text at all,
// while failed and unsupported rows carry the dash.
ProviderBalance row(std::string_view provider, Status status, std::optional<std::string> display = std::nullopt,
    std::optional<double> usedFraction = std::nullopt, std::optional<std::string> detail = std::nullopt)
{
    return { std::string(provider), status, std::move(display), usedFraction, std::move(detail) };
}

ProviderBalance failed(std::string_view provider, std::string detail)
{
    return row(provider, Status::error, std::string(dash), std::nullopt, std::move(detail));
}

std::string httpDetail(int status)
{
    return "HTTP " + std::to_string(status);
}

// Looks at the scheme alone, in lower case. A host setting such as "localhost:8080" without a
// scheme ends as a "bad URL" row before any request is sent.
bool isFormableURL(std::string_view url)
{
    return url.starts_with("https://") || url.starts_with("http://");
}

struct Fetched {
    int status { 0 };
    std::string body;
};

// The answer, or the transport's own description of why there is none.
std::expected<Fetched, std::string> fetch(const std::string& url, std::string_view headerName, const std::string& headerValue,
    const std::string& caFile)
{
    http::HttpRequest request;
    request.url = url;
    request.headers.add(std::string(headerName), headerValue);
    http::RequestOptions options;
    // Both limits are the same 60 seconds, so an answer that keeps trickling in is cut off as well
    // as a connection that goes silent.
    options.absoluteTimeout = ProviderBalancesService::requestTimeout;
    options.idleTimeout = ProviderBalancesService::requestTimeout;
    options.caFile = caFile;
    // Shared by all calls. The language makes sure it is built once even when the three threads of
    // a refresh get here together.
    static const http::HttpClient client;
    // A refusal such as 401 has to come back as a response with its status, because the callers
    // choose their row by comparing it with 200.
    auto response = client.sendReadingRefusals(request, options);
    if (!response)
        return std::unexpected(response.error().message);
    return Fetched { response->status, std::move(response->body) };
}

// A number written as a JSON string, taken only when the whole text parses.
double numericText(const nlohmann::json& object, std::string_view key)
{
    auto text = kiv::json::stringIfPresent(object, key);
    // strtod skips leading white space, so " 5" has to be turned away here to keep the whole-text
    // rule.
    if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front())))
        return 0;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // strtod leaves end at the first character it could not use: "12.50" is read to its end and
    // gives 12.5, while "12.5 USD" stops at the space and gives 0.
    return end == text->c_str() + text->size() ? value : 0;
}

std::string moneyLeft(double amount)
{
    return fmt::format("${:.2f} left", amount);
}

} // namespace

std::string_view rawValue(ProviderBalance::Status status)
{
    switch (status) {
    case Status::ok:
        return "ok";
    case Status::noKey:
        return "noKey";
    case Status::unsupported:
        return "unsupported";
    case Status::error:
        return "error";
    }
    // Reached only by a value outside the enumeration. With no default case in the switch,
    // compilers can warn when a new status is not handled.
    return "error";
}

ProviderBalanceHosts ProviderBalanceHosts::fromSettings(const defaults::UserDefaults& settings)
{
    ProviderBalanceHosts hosts;
    // A missing or empty setting leaves the built-in host in place, so clearing a setting restores
    // the default.
    auto take = [&settings](std::string_view key, std::string& field) {
        if (auto value = settings.stringForKey(key); value && !value->empty())
            field = *value;
    };
    // Just the three hosts come from the settings; openAIUsagePage and caFile keep their defaults
    // unless the caller changes them afterwards.
    take(openAIKey, hosts.openAI);
    take(elevenLabsKey, hosts.elevenLabs);
    take(deepSeekKey, hosts.deepSeek);
    return hosts;
}

std::string formatThousands(long long n, std::string_view localeName)
{
    // ICU reports trouble through this status instead of throwing. When no formatter can be made,
    // the number is written as plain digits, so the caller still gets a readable text.
    UErrorCode status = U_ZERO_ERROR;
    auto locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeName).c_str());
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !formatter)
        return std::to_string(n);
    icu::UnicodeString formatted;
    formatter->format(static_cast<int64_t>(n), formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text.empty() ? std::to_string(n) : text;
}

ProviderBalancesService::ProviderBalancesService(KeySource keys, ProviderBalanceHosts hosts, std::string localeName, NowFunction now)
    : m_keys(std::move(keys))
    , m_hosts(std::move(hosts))
    , m_localeName(std::move(localeName))
    , m_now(std::move(now))
{
}

void ProviderBalancesService::refresh(RefreshMode mode)
{
    {
        std::lock_guard lock(m_mutex);
        // With no rows stored yet nothing is fresh, so the first ifStale call does fetch. Rows
        // aged 299 seconds are kept; at exactly 300 they are fetched again.
        bool fresh = !m_balances.empty() && m_now() - m_lastFetchedAt < freshness;
        if (mode == RefreshMode::ifStale && fresh)
            return;
        // The lock ends with this block, so balances() and isLoading() can answer while the
        // requests run.
        m_isLoading = true;
    }
    // The async policy is named because the default one may put the work off until get(), which
    // would run the requests one after another.
    auto openAI = std::async(std::launch::async, [this] { return fetchOpenAI(); });
    auto elevenLabs = std::async(std::launch::async, [this] { return fetchElevenLabs(); });
    auto deepSeek = std::async(std::launch::async, [this] { return fetchDeepSeek(); });
    auto anthropic = anthropicPlaceholder();
    // The rows stand in this fixed order whichever provider answers first, and the wait lasts
    // about as long as the slowest request.
    std::vector<ProviderBalance> rows { openAI.get(), elevenLabs.get(), deepSeek.get(), std::move(anthropic) };
    std::lock_guard lock(m_mutex);
    m_balances = std::move(rows);
    // Taken after the answers are in, so the 300 seconds count from when the rows were stored, not
    // from when they were asked for.
    m_lastFetchedAt = m_now();
    m_isLoading = false;
}

// Hands out a copy, so the caller can go through the rows while a refresh replaces them.
std::vector<ProviderBalance> ProviderBalancesService::balances() const
{
    std::lock_guard lock(m_mutex);
    return m_balances;
}

bool ProviderBalancesService::isLoading() const
{
    std::lock_guard lock(m_mutex);
    return m_isLoading;
}

std::chrono::system_clock::time_point ProviderBalancesService::lastFetchedAt() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFetchedAt;
}

std::optional<std::string> ProviderBalancesService::key(std::string_view name) const
{
    if (!m_keys)
        return std::nullopt;
    // Asked anew at every lookup, so a key stored later is found by the next refresh. During a
    // refresh several threads may call the source at the same time, and it must allow that.
    auto keys = m_keys();
    auto found = keys.find(std::string(name));
    if (found == keys.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

ProviderBalance ProviderBalancesService::fetchOpenAI() const
{
    constexpr std::string_view provider = "OpenAI";
    auto apiKey = key("OPENAI_API_KEY");
    if (!apiKey)
        return row(provider, Status::noKey);
    auto url = m_hosts.openAI + "/dashboard/billing/credit_grants";
    if (!isFormableURL(url))
        return failed(provider, "bad URL");
    auto response = fetch(url, "Authorization", "Bearer " + *apiKey, m_hosts.caFile);
    if (!response)
        return failed(provider, response.error());
    // Made ahead of the checks because two exits share it. For OpenAI a status other than 200, or
    // JSON that is no object, means unsupported with a hint to the usage page; the other two
    // providers report an error there.
    auto unsupported = row(provider, Status::unsupported, std::string(dash), std::nullopt, m_hosts.openAIUsagePage);
    if (response->status != httpOK)
        return unsupported;
    auto body = kiv::json::parse(response->body);
    if (!body)
        return failed(provider, body.error().message);
    if (!body->is_object())
        return unsupported;
    double granted = kiv::json::numberIfPresent(*body, "total_granted").value_or(0);
    double used = kiv::json::numberIfPresent(*body, "total_used").value_or(0);
    // The provider's own figure wins. Without it, 18 granted and 5 used give "$13.00 left", and 20
    // used gives "$0.00 left" instead of a negative amount.
    double available = kiv::json::numberIfPresent(*body, "total_available").value_or(std::max(granted - used, 0.0));
    auto balance = row(provider, Status::ok, moneyLeft(available));
    // Guards the division. With no grant the row shows the amount alone, without a fraction or
    // detail; with one, use beyond the grant is capped at 1.0.
    if (granted > 0) {
        balance.usedFraction = std::min(used / granted, 1.0);
        balance.detail = fmt::format("of ${:.2f} granted", granted);
    }
    return balance;
}

ProviderBalance ProviderBalancesService::fetchElevenLabs() const
{
    constexpr std::string_view provider = "ElevenLabs";
    auto apiKey = key("ELEVENLABS_API_KEY");
    if (!apiKey)
        return row(provider, Status::noKey);
    auto url = m_hosts.elevenLabs + "/v1/user/subscription";
    if (!isFormableURL(url))
        return failed(provider, "bad URL");
    auto response = fetch(url, "xi-api-key", *apiKey, m_hosts.caFile);
    if (!response)
        return failed(provider, response.error());
    if (response->status != httpOK)
        return failed(provider, httpDetail(response->status));
    auto body = kiv::json::parse(response->body);
    if (!body)
        return failed(provider, body.error().message);
    // The status is 200 by now, so this detail reads "HTTP 200": the answer was valid JSON but not
    // an object.
    if (!body->is_object())
        return failed(provider, httpDetail(response->status));
    long long count = kiv::json::integerIfPresent(*body, "character_count").value_or(0);
    long long limit = kiv::json::integerIfPresent(*body, "character_limit").value_or(0);
    std::string tierText = kiv::json::stringIfPresent(*body, "tier").value_or("unknown");
    // Use above the limit shows as 0 chars left, while the detail below still gives the true
    // count.
    auto balance = row(provider, Status::ok, formatThousands(std::max(limit - count, 0LL), m_localeName) + " chars left");
    if (limit >= 1)
        balance.usedFraction = std::min(static_cast<double>(count) / static_cast<double>(limit), 1.0);
    // For a count of 2500 and a limit of 10000 in US English the row reads "7,500 chars left", has
    // a fraction of 0.25, and its detail ends in "2,500 / 10,000".
    balance.detail = "Tier: " + tierText + " " + std::string(dash) + " " + formatThousands(count, m_localeName) + " / "
        + formatThousands(limit, m_localeName);
    return balance;
}

ProviderBalance ProviderBalancesService::fetchDeepSeek() const
{
    constexpr std::string_view provider = "DeepSeek";
    auto apiKey = key("DEEPSEEK_API_KEY");
    if (!apiKey)
        return row(provider, Status::noKey);
    auto url = m_hosts.deepSeek + "/user/balance";
    if (!isFormableURL(url))
        return failed(provider, "bad URL");
    auto response = fetch(url, "Authorization", "Bearer " + *apiKey, m_hosts.caFile);
    if (!response)
        return failed(provider, response.error());
    if (response->status != httpOK)
        return failed(provider, httpDetail(response->status));
    auto body = kiv::json::parse(response->body);
    if (!body)
        return failed(provider, body.error().message);
    if (!body->is_object())
        return failed(provider, httpDetail(response->status));
    bool available = kiv::json::booleanIfPresent(*body, "is_available").value_or(false);
    std::vector<nlohmann::json> infos;
    // The list is taken whole or not at all: one entry that is no object leaves infos empty, and
    // the amounts become 0.
    if (auto list = body->find("balance_infos"); list != body->end() && list->is_array()
        && std::ranges::all_of(*list, [](const nlohmann::json& entry) { return entry.is_object(); }))
        infos.assign(list->begin(), list->end());
    // Points into infos, which must not change from here on.
    const nlohmann::json* chosen = nullptr;
    for (const auto& info : infos) {
        // contains() has to come first, since [] on a const JSON object requires the key to exist.
        if (info.contains("currency") && info["currency"] == "USD") {
            chosen = &info;
            break;
        }
    }
    // Without a USD entry the first one listed is used.
    if (!chosen && !infos.empty())
        chosen = &infos.front();
    // The amounts are read as JSON strings such as "5.00"; a missing or unreadable one counts as
    // 0.
    double total = chosen ? numericText(*chosen, "total_balance") : 0;
    double granted = chosen ? numericText(*chosen, "granted_balance") : 0;
    double topped = chosen ? numericText(*chosen, "topped_up_balance") : 0;
    auto balance = row(provider, Status::ok, moneyLeft(total));
    // The split takes precedence over the unavailable note, which appears only when neither part
    // is above zero. The status stays ok in both cases.
    if (granted > 0 || topped > 0)
        balance.detail = fmt::format("Granted ${:.2f} \xC2\xB7 Topped ${:.2f}", granted, topped);
    else if (!available)
        balance.detail = "API marked unavailable";
    return balance;
}

// Sends nothing; whether a key is stored decides between the noKey row and the unsupported one.
ProviderBalance ProviderBalancesService::anthropicPlaceholder() const
{
    constexpr std::string_view provider = "Anthropic";
    if (!key("ANTHROPIC_API_KEY"))
        return row(provider, Status::noKey);
    return row(provider, Status::unsupported, std::string(dash), std::nullopt, "Console balance only \xE2\x80\x94 no public API");
}

} // namespace kiv::usage
