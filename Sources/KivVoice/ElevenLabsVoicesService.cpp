/*
 * Fetches a cloud account's voices and plan over HTTPS and holds them as one state that callers
 * copy or observe. A refresh reads the key, may stop at a fresh list, then requests the voices and
 * after them the plan on the caller's thread. Answers are parsed into plain values before the
 * state is touched, and each change goes through `update`, which edits under the state lock and
 * notifies observers after releasing it. Observers live under a separate lock, so the two are not
 * held together.
 */
#include "KivVoice/ElevenLabsVoicesService.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::voice {

namespace {

bool isHTTPS(std::string_view host)
{
    return text::asciiLowercased(host.substr(0, 8)) == "https://";
}

// The host without a closing "/", so paths join cleanly.
std::string usableHost(std::string host)
{
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    if (isHTTPS(host) && host.size() > 8)
        return host;
    base::KIVLog::warn(fmt::format("Cloud voice host \"{}\" is refused: only https is used; asking {} instead",
                           http::displayUrl(host), ElevenLabsVoicesService::defaultAPIHost),
        ElevenLabsVoicesService::logSubsystem);
    return std::string(ElevenLabsVoicesService::defaultAPIHost);
}

bool isUsableVoiceID(std::string_view id)
{
    // The limit is inclusive: 64 letters and digits pass, while 65, an empty id or one with a "-"
    // do not.
    return !id.empty() && id.size() <= ElevenLabsVoicesService::maxVoiceIDLength
        && std::ranges::all_of(id, base::isAsciiLetterOrDigit);
}

std::optional<ElevenLabsVoice> voiceFrom(const json::Value& object)
{
    auto id = json::stringIfPresent(object, "voice_id");
    auto name = json::stringIfPresent(object, "name");
    // An id outside the service's own alphabet would later be pasted into a
    // request path; such a voice is not offered at all.
    if (!id || !name || !isUsableVoiceID(*id))
        return std::nullopt;
    // Category, description and preview address stay empty when absent; a missing one does not
    // cost the voice its place.
    return ElevenLabsVoice { *id, *name, json::stringIfPresent(object, "category"),
        json::stringIfPresent(object, "description"), json::stringIfPresent(object, "preview_url") };
}

std::vector<ElevenLabsVoice> sortedByName(std::vector<ElevenLabsVoice> voices)
{
    std::vector<std::pair<std::string, ElevenLabsVoice>> keyed;
    keyed.reserve(voices.size());
    // Lower-casing once per voice spares the sort from repeating it in each comparison.
    // `std::move` is only a cast here, so the name is still intact when the key is made from it.
    for (auto& voice : voices)
        keyed.emplace_back(text::lowercased(voice.name), std::move(voice));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<ElevenLabsVoice> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, voice] : keyed)
        sorted.push_back(std::move(voice));
    return sorted;
}

ElevenLabsVoicesService::Subscription subscriptionFrom(const json::Value& object)
{
    ElevenLabsVoicesService::Subscription plan;
    // A missing tier keeps the struct's own "unknown", and missing counts become 0. The reset time
    // stays optional, so an absent one can be told from a real 0.
    plan.tier = json::stringIfPresent(object, "tier").value_or(plan.tier);
    plan.characterCount = json::integerIfPresent(object, "character_count").value_or(0);
    plan.characterLimit = json::integerIfPresent(object, "character_limit").value_or(0);
    plan.canUseInstantVoiceCloning = json::booleanIfPresent(object, "can_use_instant_voice_cloning").value_or(false);
    plan.nextCharacterCountResetUnix = json::integerIfPresent(object, "next_character_count_reset_unix");
    return plan;
}

} // namespace

// Held through a shared pointer so that subscription handles can refer to it weakly. Ids count up
// and are not reused on removal, so a handle erases its own entry and no later one.
struct ElevenLabsVoicesService::Observers {
    std::mutex mutex;
    std::map<std::uint64_t, Observer> byID;
    std::uint64_t nextID { 0 };
};

std::string ElevenLabsVoicesService::apiHostFromSettings(const defaults::UserDefaults& settings)
{
    auto host = settings.stringForKey(apiHostSetting);
    // An unset or empty setting takes the default without a warning; other values go through the
    // same check as the constructor's host.
    if (!host || host->empty())
        return std::string(defaultAPIHost);
    return usableHost(*host);
}

ElevenLabsVoicesService::ElevenLabsVoicesService(Options options)
    : m_keys(std::move(options.keys))
    , m_apiHost(usableHost(std::move(options.apiHost)))
    , m_session(std::move(options.session))
    , m_clock(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>())
    , m_observers(std::make_shared<Observers>())
{
}

ElevenLabsVoicesService::State ElevenLabsVoicesService::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

kiv::Subscription ElevenLabsVoicesService::observe(Observer observer)
{
    std::lock_guard lock(m_observers->mutex);
    auto id = m_observers->nextID++;
    m_observers->byID.emplace(id, std::move(observer));
    // The weak pointer lets a handle outlive the service: once the observers are gone, releasing
    // it does nothing.
    return kiv::Subscription([weak = std::weak_ptr<Observers>(m_observers), id] {
        if (auto observers = weak.lock()) {
            std::lock_guard lock(observers->mutex);
            observers->byID.erase(id);
        }
    });
}

template <typename Change>
void ElevenLabsVoicesService::update(Change change)
{
    State changed;
    {
        // The change and the copy happen under one lock, so observers get a state that matches
        // exactly this change.
        std::lock_guard lock(m_mutex);
        change(m_state);
        changed = m_state;
    }
    // Callbacks run from a copied list with both locks released. An observer may therefore call
    // `state()`, subscribe or drop its handle; with a lock held, these would deadlock on the
    // non-recursive mutexes.
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_observers->mutex);
        for (const auto& [id, observer] : m_observers->byID)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(changed);
}

std::optional<std::string> ElevenLabsVoicesService::apiKey() const
{
    // No key source, no entry and an empty entry all count as having no key.
    if (!m_keys)
        return std::nullopt;
    auto keys = m_keys();
    auto found = keys.find(std::string(apiKeyName));
    if (found == keys.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

bool ElevenLabsVoicesService::isFresh() const
{
    std::lock_guard lock(m_mutex);
    // The comparison is strict: a list 1799 seconds old is fresh, one of 1800 seconds is not. An
    // empty list is never fresh, so a first fetch that failed is tried again at the next `ifStale`
    // refresh.
    return !m_state.voices.empty() && m_state.lastFetchedAt && m_clock->now() - *m_state.lastFetchedAt < freshness;
}

void ElevenLabsVoicesService::refresh(RefreshMode mode)
{
    // The key comes before the freshness test, so removing it empties the catalogue even while the
    // list is still young.
    auto key = apiKey();
    if (!key) {
        update([](State& state) {
            state.voices.clear();
            state.subscription.reset();
        });
        return;
    }
    if (mode == RefreshMode::ifStale && isFresh())
        return;
    update([](State& state) { state.isLoading = true; });
    fetchVoices(*key);
    fetchSubscription(*key);
    // Time and loading flag change together once both requests have ended, whether or not they
    // succeeded. If an older list survived a failed fetch, it counts as fresh again from here.
    update([now = m_clock->now()](State& state) {
        state.lastFetchedAt = now;
        state.isLoading = false;
    });
}

net::FetchResult<net::DataWithStatus> ElevenLabsVoicesService::get(std::string_view path, const std::string& key, std::int64_t maxBytes) const
{
    return net::safefetch::dataAllowingNonSuccess(m_apiHost + std::string(path), "GET", std::nullopt,
        { { "xi-api-key", key } }, std::nullopt, maxBytes, idleTimeout, absoluteTimeout, m_session);
}

void ElevenLabsVoicesService::fetchVoices(const std::string& key)
{
    // Records the error and leaves the previous voices in place. It returns nothing, so `return
    // fail(...)` both reports and leaves the method.
    auto fail = [this](std::string error) { update([&error](State& state) { state.lastError = std::move(error); }); };
    auto response = get("/v1/voices", key, voicesMaxBytes);
    if (!response)
        return fail(fmt::format("voices: {}", response.error().description()));
    // The status is read first because `body()` is called on the moved response.
    const int status = response->statusCode();
    auto listed = std::move(*response).body();
    if (!listed || status != 200)
        return fail(fmt::format("voices HTTP {}", status));
    auto payload = json::parse(*listed);
    if (!payload)
        return fail(fmt::format("voices: {}", payload.error().message));
    const auto* list = payload->is_object() ? json::find(*payload, "voices") : nullptr;
    // One item that is not an object rejects the whole payload, whereas an object without a usable
    // id or name is merely skipped below.
    if (!list || !list->is_array() || !std::all_of(list->begin(), list->end(), [](const json::Value& item) { return item.is_object(); }))
        return fail("voices: unexpected payload");
    std::vector<ElevenLabsVoice> voices;
    for (const auto& item : *list)
        if (auto voice = voiceFrom(item))
            voices.push_back(std::move(*voice));
    // List and error change in one update, so observers do not see the new voices beside an old
    // error. `mutable` allows the captured list to be moved rather than copied.
    update([sorted = sortedByName(std::move(voices))](State& state) mutable {
        state.voices = std::move(sorted);
        state.lastError.reset();
    });
}

void ElevenLabsVoicesService::fetchSubscription(const std::string& key)
{
    auto response = get("/v1/user/subscription", key, subscriptionMaxBytes);
    // Transport errors and statuses other than 200 both end as an absent body, and the method then
    // leaves without touching `lastError`.
    auto subscription = response && response->statusCode() == 200 ? std::move(*response).body() : std::unexpected(net::NonSuccessAnswer {});
    if (!subscription)
        return;
    auto payload = json::parse(*subscription);
    if (!payload || !payload->is_object())
        return;
    update([plan = subscriptionFrom(*payload)](State& state) { state.subscription = plan; });
}

} // namespace kiv::voice
