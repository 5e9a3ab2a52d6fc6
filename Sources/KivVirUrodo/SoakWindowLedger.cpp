/*
 * Keeps one state per module: the version being watched, the start of its window, its recent
 * install attempts and whether it is rolled back. Outcomes enter through recordOutcome, which
 * trims old attempts and sets the rollback flag when the failure rate is too high; resolveBundle
 * then reads that flag to choose between the current and the prior bundle. The flag stays set
 * until versionPublished or clearRollback puts a fresh state in place. Each change to the states
 * after loading is followed by persist, which writes the whole document and notifies the
 * observers.
 */
#include "KivVirUrodo/SoakWindowLedger.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::virurodo {

namespace {

Expected<std::chrono::system_clock::time_point> dateMember(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    auto date = parseStoreDate(text);
    if (!date)
        return fail(fmt::format("\"{}\" is not a date in whole seconds", key));
    return *date;
}

Expected<ModSoakState> decodeState(const json::Value& object)
{
    if (!object.is_object())
        return fail("a module's state is not an object");
    ModSoakState state;
    state.currentVersion = KIV_TRY(json::string(object, "currentVersion"));
    state.windowStart = KIV_TRY(dateMember(object, "windowStart"));
    state.rolledBack = KIV_TRY(json::boolean(object, "rolledBack"));
    const auto* attempts = KIV_TRY(json::array(object, "attempts"));
    for (const auto& entry : *attempts) {
        if (!entry.is_object())
            return fail("an attempt is not an object");
        SoakAttempt attempt;
        attempt.version = KIV_TRY(json::string(entry, "version"));
        auto result = KIV_TRY(json::string(entry, "result"));
        // Any other word fails the whole load; without this check the line below would count it as
        // a failed install.
        if (result != "ok" && result != "fail")
            return fail(fmt::format("\"{}\" is not an attempt's result", result));
        attempt.result = result == "ok" ? SoakAttempt::Result::ok : SoakAttempt::Result::fail;
        attempt.at = KIV_TRY(dateMember(entry, "at"));
        state.attempts.push_back(std::move(attempt));
    }
    return state;
}

json::Value encodeState(const ModSoakState& state)
{
    json::Value attempts = json::Value::array();
    for (const auto& attempt : state.attempts) {
        attempts.push_back({ { "version", attempt.version }, { "result", attempt.result == SoakAttempt::Result::ok ? "ok" : "fail" },
            { "at", time::iso8601(attempt.at) } });
    }
    return { { "currentVersion", state.currentVersion }, { "windowStart", time::iso8601(state.windowStart) }, { "attempts", std::move(attempts) },
        { "rolledBack", state.rolledBack } };
}

bool isHexDigest(std::string_view text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return base::hexDigitValue(c) >= 0; });
}

} // namespace

bool isFetchableBundle(const std::optional<std::string>& url, const std::optional<std::string>& hash)
{
    static constexpr std::string_view scheme = "https://";
    if (!url || !hash || !isHexDigest(*hash))
        return false;
    return url->size() > scheme.size() && base::equalsIgnoringAsciiCase(std::string_view(*url).substr(0, scheme.size()), scheme)
        && url->find_first_of("/?#", scheme.size()) != scheme.size();
}

SoakWindowLedger::SoakWindowLedger(std::string file, MainQueue& mainQueue, WallClock clock)
    : m_file(std::move(file), "SoakWindowLedger", clock)
    , m_clock(std::move(clock))
    , m_observers(mainQueue)
{
    load();
}

// The decoded states replace the map only as a whole. A single bad entry leaves the ledger empty
// and the file marked undecodable.
void SoakWindowLedger::load()
{
    auto bytes = m_file.read();
    if (!bytes)
        return;
    auto decoded = [&]() -> Expected<std::map<std::string, ModSoakState>> {
        auto parsed = KIV_TRY(json::parse(*bytes));
        if (!parsed.is_object())
            return fail("not a JSON object");
        const auto* outcomes = KIV_TRY(json::object(parsed, "outcomes"));
        std::map<std::string, ModSoakState> states;
        for (const auto& [modId, entry] : outcomes->items())
            states.emplace(modId, KIV_TRY(decodeState(entry)));
        return states;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_states = std::move(*decoded);
}

void SoakWindowLedger::persist()
{
    json::Value outcomes = json::Value::object();
    for (const auto& [modId, state] : m_states)
        outcomes[modId] = encodeState(state);
    json::Value document = { { "outcomes", std::move(outcomes) }, { "version", 1 } };
    (void)m_file.write(json::dump(document, json::Layout::pretty));
    // Runs whatever the write returned, since the states in memory have already changed.
    m_observers.notify();
}

ModSoakState SoakWindowLedger::freshState(const std::string& version) const
{
    // The window start is cut to whole seconds because dateMember accepts nothing finer when the
    // file is read back.
    return ModSoakState { .currentVersion = version, .windowStart = wholeSeconds(nowFrom(m_clock)), .attempts = {}, .rolledBack = false };
}

// Keeps fractions of a second, and is negative when the moment lies ahead of the clock, as after
// the clock is set back.
double SoakWindowLedger::secondsSince(std::chrono::system_clock::time_point moment) const
{
    return std::chrono::duration<double>(nowFrom(m_clock) - moment).count();
}

// Replaces the state unconditionally, so publishing the same version again also drops its attempts
// and its rollback.
void SoakWindowLedger::versionPublished(const std::string& modId, const std::string& newVersion)
{
    m_states[modId] = freshState(newVersion);
    persist();
}

void SoakWindowLedger::recordOutcome(const std::string& modId, const std::string& version, SoakAttempt::Result result)
{
    auto found = m_states.find(modId);
    // With 2.0 rolled back, an outcome for 1.9 ends here without a write or a notification. Going
    // on would start a fresh state for 1.9 and lose the rollback.
    if (found != m_states.end() && found->second.rolledBack && found->second.currentVersion != version)
        return;
    // Works on a copy, which goes back into the map once the attempts are trimmed and judged.
    auto state = found == m_states.end() || found->second.currentVersion != version ? freshState(version) : found->second;
    auto now = wholeSeconds(nowFrom(m_clock));
    state.attempts.push_back(SoakAttempt { .version = version, .result = result, .at = now });
    // The window slides with the clock and does not depend on windowStart: at 172800 seconds,
    // attempts older than 48 hours drop out. The cast is needed because fractional seconds do not
    // convert implicitly to the clock's ticks.
    auto cutOff = nowFrom(m_clock) - std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(m_config.windowSeconds));
    std::erase_if(state.attempts, [&](const SoakAttempt& attempt) { return attempt.at < cutOff || attempt.version != version; });
    auto attempts = static_cast<int>(state.attempts.size());
    auto failures = static_cast<int>(std::ranges::count(state.attempts, SoakAttempt::Result::fail, &SoakAttempt::result));
    // With the default settings, 2 failures in 5 attempts give 0.4 and roll back, 1 in 5 gives 0.2
    // and does not, and 3 in 4 are too few attempts to judge. The threshold itself counts, so 3 in
    // 10 rolls back. Later successes never clear the flag here.
    if (attempts >= m_config.minimumAttempts && static_cast<double>(failures) / attempts >= m_config.failureRateThreshold)
        state.rolledBack = true;
    m_states[modId] = std::move(state);
    persist();
}

std::optional<ResolvedBundle> SoakWindowLedger::resolveBundle(const std::string& modId, const std::optional<std::string>& currentURL,
    const std::optional<std::string>& currentHash, const std::optional<PriorBundleSnapshot>& prior) const
{
    // Usable means that both the address and the digest are present, which is what makes the
    // dereferences below valid.
    bool priorUsable = prior && isFetchableBundle(prior->bundleURL, prior->bundleHash);
    if (isRolledBack(modId) && priorUsable)
        return ResolvedBundle { *prior->bundleURL, prior->bundleHash };
    // Also reached while rolled back if the prior bundle is not usable; the current one is then
    // answered.
    if (isFetchableBundle(currentURL, currentHash))
        return ResolvedBundle { *currentURL, currentHash };
    if (priorUsable)
        return ResolvedBundle { *prior->bundleURL, prior->bundleHash };
    return std::nullopt;
}

void SoakWindowLedger::clearRollback(const std::string& modId)
{
    auto found = m_states.find(modId);
    if (found == m_states.end())
        return;
    // The attempts must go along with the flag. If 2 failures in 5 were kept, one more success
    // would give 2 in 6, about 0.33, and roll the module back again at once.
    found->second = freshState(found->second.currentVersion);
    persist();
}

bool SoakWindowLedger::isRolledBack(const std::string& modId) const
{
    auto found = m_states.find(modId);
    return found != m_states.end() && found->second.rolledBack;
}

bool SoakWindowLedger::isInSoakWindow(const std::string& modId) const
{
    auto found = m_states.find(modId);
    // Strictly greater, so the window is over at exactly windowSeconds. A module without a state
    // is not in a window.
    return found != m_states.end() && m_config.windowSeconds > secondsSince(found->second.windowStart);
}

// Counts the attempts as stored; they are trimmed only when recordOutcome runs, not here.
std::optional<SoakTelemetry> SoakWindowLedger::telemetry(const std::string& modId) const
{
    auto found = m_states.find(modId);
    if (found == m_states.end())
        return std::nullopt;
    const auto& state = found->second;
    SoakTelemetry summary { .modId = modId,
        .currentVersion = state.currentVersion,
        .totalAttempts = static_cast<int>(state.attempts.size()),
        .failedAttempts = static_cast<int>(std::ranges::count(state.attempts, SoakAttempt::Result::fail, &SoakAttempt::result)),
        .failureRate = 0,
        .secondsRemaining = std::max(0.0, m_config.windowSeconds - secondsSince(state.windowStart)),
        .rolledBack = state.rolledBack };
    // Without attempts the rate stays 0, where dividing would give a value that is not a number.
    if (summary.totalAttempts > 0)
        summary.failureRate = static_cast<double>(summary.failedAttempts) / summary.totalAttempts;
    return summary;
}

} // namespace kiv::virurodo
