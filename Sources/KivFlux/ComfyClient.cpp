/*
 * Talks to a ComfyUI server over HTTP for a workflow client whose differences are held in
 * `m_member`. A run goes from an optional `upload` through `queue`, which yields a prompt id, to
 * `poll`, which waits for that id's outputs and hands them to a reader; `pollFirstFile` is the
 * reader that downloads a file. Requests go through `fetch` with their own size and time limits.
 * Failures come back as an empty optional or false, and some also write a line through `report`.
 * The mutex guards just the cached probe result; the other members are const.
 */
#include "KivFlux/ComfyClient.h"

#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <condition_variable>
#include <random>

namespace kiv::flux {

namespace {

constexpr std::chrono::seconds kPollInterval { 1 };
constexpr double kProbeIdleTimeout = 3;
constexpr double kProbeAbsoluteTimeout = 6;
constexpr TransferLimits kUploadLimits { 50 * kMebibyte, 30, 60 };
constexpr TransferLimits kHistoryLimits { 5 * kMebibyte, 5, 10 };
constexpr std::size_t kShownBodyCharacters = 400;
// The random part of an upload name: the time alone names two uploads of one
// second alike, and with "overwrite" the second would replace the first.
constexpr std::size_t kUploadSuffixLength = 8;

// One clock serves the whole process, so the pointer a client keeps to it stays valid between
// calls.
const SteadyClock& machineClock()
{
    static const SteadyClock clock;
    return clock;
}

std::string withoutOneTrailingSlash(std::string url)
{
    if (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// Tells a malformed address from a transfer failure: `upload` and `queue` then return without a
// line, and `poll` gives up at once, since asking the same address again cannot help.
bool isInvalidURL(const net::FetchError& error)
{
    return error.kind() == net::FetchError::Kind::invalidURL;
}

std::optional<nlohmann::json> parsedObject(const std::string& body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key)
{
    const auto* member = json::find(object, key);
    return member && member->is_object() ? member : nullptr;
}

// An empty list passes too, so a caller that wants an element must test for that itself.
bool isListOfObjects(const nlohmann::json* value)
{
    if (!value || !value->is_array())
        return false;
    for (const auto& element : *value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

std::string secondsSinceEpoch()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::to_string(seconds.count());
}

// The empty line after a part's headers starts its content, and the line break before the next
// boundary belongs to the boundary, so the picture's bytes arrive unchanged. The last boundary
// carries two extra dashes that end the body.
std::string multipartBody(const std::string& boundary, const std::string& fileName, const std::string& picture)
{
    std::string body;
    body.reserve(picture.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"image\"; filename=\"" + fileName + "\"\r\n";
    body += "Content-Type: image/png\r\n\r\n";
    body += picture;
    body += "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"overwrite\"\r\n\r\n";
    body += "true\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

} // namespace

void sleepUnlessStopped(std::chrono::nanoseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so a spurious wake-up goes back to waiting and only the timeout
    // or a stop request ends the call. Nothing else uses the mutex; the wait just needs a lock.
    wake.wait_for(lock, stop, duration, [] { return false; });
}

std::int64_t randomSeed()
{
    // Each thread seeds its own generator, so concurrent runs can draw seeds without a lock.
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    std::uniform_int_distribution<std::int64_t> seeds(0, 2'147'483'647);
    return seeds(generator);
}

nlohmann::json link(std::string_view id)
{
    return nlohmann::json::array({ std::string(id), 0 });
}

nlohmann::json workflowNode(std::string_view classType, nlohmann::json inputs)
{
    return { { "class_type", classType }, { "inputs", std::move(inputs) } };
}

bool answeredOK(int status, const std::string&)
{
    return status == 200;
}

bool listsNodeClass(int status, const std::string& body, std::string_view nodeClass)
{
    if (status != 200)
        return false;
    auto answer = parsedObject(body);
    return answer && answer->contains(std::string(nodeClass));
}

// A clock passed in is kept as a bare pointer and must outlive the client.
ComfyClient::ComfyClient(ComfyMember member, ComfyConnection connection)
    : m_member(std::move(member))
    , m_baseURL(withoutOneTrailingSlash(std::move(connection.baseURL)))
    , m_healthCacheDuration(connection.healthCacheDuration)
    , m_logError(std::move(connection.logError))
    , m_clock(connection.clock ? connection.clock : &machineClock())
    , m_sleeper(connection.sleeper ? std::move(connection.sleeper) : Sleeper(sleepUnlessStopped))
{
}

Clock::TimePoint ComfyClient::now() const
{
    return m_clock->now();
}

void ComfyClient::report(const std::string& line) const
{
    if (m_logError)
        m_logError(line);
}

// The constructor drops one trailing slash, so a base ending in "//" still ends in "/" here. With
// "/prompt" the path then gives up its own slash.
std::string ComfyClient::address(std::string_view path) const
{
    // A base address that kept a slash (it had two) must not make "//prompt".
    if (!m_baseURL.empty() && m_baseURL.back() == '/' && path.starts_with('/'))
        path.remove_prefix(1);
    return m_baseURL + std::string(path);
}

net::FetchResult<net::DataWithStatus> ComfyClient::fetch(std::string_view url, std::string_view method, const std::optional<std::string>& body,
    const net::HeaderMap& headers, const TransferLimits& limits) const
{
    return net::safefetch::dataAllowingNonSuccess(
        url, method, body, headers, std::nullopt, limits.maxBytes, limits.idleTimeout, limits.absoluteTimeout, m_session);
}

// The lock is released during the request, so a slow probe does not hold up callers reading the
// cache. Callers that find the cache stale together may each send a probe, and the last to finish
// sets the result.
bool ComfyClient::checkAvailable()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_available && m_checkedAt && std::chrono::duration<double>(now() - *m_checkedAt).count() < m_healthCacheDuration)
            return *m_available;
    }
    auto answer = fetch(address(m_member.probePath), "GET", std::nullopt, {},
        { m_member.probeMaxBytes, kProbeIdleTimeout, kProbeAbsoluteTimeout });
    // A refusal's page is never what the probe looks for.
    bool available = answer && m_member.probeTest && m_member.probeTest(answer->statusCode(), answer->body().value_or(std::string()));
    // A negative result is cached as well: with a duration of 60 s, a server that comes up just
    // after a failed probe reads as unavailable until a minute has passed. The time is taken after
    // the answer, so the probe's own duration does not shorten the cache.
    std::lock_guard lock(m_mutex);
    m_available = available;
    m_checkedAt = now();
    return available;
}

std::optional<std::string> ComfyClient::upload(const std::string& picture, std::string_view label)
{
    auto boundary = m_member.boundaryPrefix + Uuid::random().text();
    auto fileName = fmt::format("{}{}{}_{}.png", m_member.fileNamePrefix, label, secondsSinceEpoch(),
        text::asciiLowercased(Uuid::random().text().substr(0, kUploadSuffixLength)));
    auto answer = fetch(address("/upload/image"), "POST", multipartBody(boundary, fileName, picture),
        { { "Content-Type", "multipart/form-data; boundary=" + boundary } }, kUploadLimits);
    if (!answer) {
        if (!isInvalidURL(answer.error()))
            report(fmt::format("{} upload error: {}", m_member.prefix, answer.error().description()));
        return std::nullopt;
    }
    // The status is copied first because taking the body below moves out of the answer.
    const int status = answer->statusCode();
    if (auto body = std::move(*answer).body()) {
        if (auto stored = parsedObject(*body)) {
            if (auto name = json::stringIfPresent(*stored, "name"))
                return name;
        }
    }
    // Reached for a refused request and also for a reply without a usable "name", so the line can
    // read "HTTP 200".
    report(fmt::format("{} upload failed: HTTP {}", m_member.prefix, status));
    return std::nullopt;
}

std::string ComfyClient::refusalLine(int status, const std::string& body) const
{
    auto line = fmt::format("{} /prompt failed: HTTP {}", m_member.prefix, status);
    if (m_member.refusalBody == RefusalBody::omitted)
        return line;
    line += " \u2014 ";
    // The cut counts characters, not bytes, so it does not split a multi-byte one. A body that is
    // not UTF-8 is never copied into the line.
    if (text::isValidUtf8(body))
        return line + text::characterPrefix(body, kShownBodyCharacters);
    return m_member.refusalBody == RefusalBody::quoted ? line + "<binary>" : line;
}

std::optional<std::string> ComfyClient::queue(const nlohmann::json& graph)
{
    auto body = json::checkedDump(nlohmann::json { { "prompt", graph } });
    // A graph that cannot be written as JSON ends here without a failure line.
    if (!body)
        return std::nullopt;
    auto answer = fetch(address("/prompt"), "POST", std::move(*body), { { "Content-Type", "application/json" } }, m_member.queue);
    if (!answer) {
        if (!isInvalidURL(answer.error()))
            report(fmt::format("{} submit error: {}", m_member.prefix, answer.error().description()));
        return std::nullopt;
    }
    const int status = answer->statusCode();
    auto reply = std::move(*answer).body();
    if (!reply) {
        // For a refused request the server's text travels in the error, which is where the quoted
        // body comes from.
        report(refusalLine(status, reply.error().data));
        return std::nullopt;
    }
    if (auto queued = parsedObject(*reply)) {
        if (auto id = json::stringIfPresent(*queued, "prompt_id"))
            return id;
    }
    // An accepted request whose reply has no prompt id counts as a failure too and gets the same
    // line.
    report(refusalLine(status, *reply));
    return std::nullopt;
}

// Each round waits before it asks, so the first look-up comes one interval after the call. Failed
// requests and entries without outputs use up a round as well: with a bound of 300 the call gives
// up after 300 look-ups, and the time they take adds to the 300 s of waiting.
bool ComfyClient::poll(const std::string& promptId, std::stop_token stop, const OutputsReader& read)
{
    auto historyURL = address("/history/" + promptId);
    for (int attempt = 0;;) {
        m_sleeper(kPollInterval, stop);
        // A stop request cuts the wait short, so it is checked right after it. One that arrives
        // during a request takes effect at the next round's check, and the call then returns false
        // without a line.
        if (stop.stop_requested())
            return false;
        auto answer = fetch(historyURL, "GET", std::nullopt, {}, kHistoryLimits);
        if (!answer && isInvalidURL(answer.error()))
            return false;
        // A transport failure and a refusal are folded into one empty result, so a brief outage
        // costs a look-up, not the run.
        if (auto body = answer ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {})) {
            auto history = parsedObject(*body);
            const auto* entry = history ? objectMember(*history, promptId) : nullptr;
            const auto* outputs = entry ? objectMember(*entry, "outputs") : nullptr;
            if (outputs) {
                // `attempt` counts completed rounds from 0, so the reader gets 1 on the first
                // look-up.
                auto cycle = read(*outputs, attempt + 1);
                if (cycle == PollCycle::finished)
                    return true;
                if (cycle == PollCycle::abandoned)
                    return false;
            }
        }
        if (++attempt >= m_member.pollBound) {
            report(fmt::format("{} poll timeout for prompt {}", m_member.prefix, promptId));
            return false;
        }
    }
}

std::optional<std::string> ComfyClient::pollFirstFile(const std::string& promptId, std::stop_token stop)
{
    std::optional<std::string> file;
    poll(promptId, stop, [&](const nlohmann::json& outputs, int) {
        // Nodes come in the key order of the JSON object, which sorts ids as text: "10" comes
        // before "9". When no node yields a file the run stays pending, so a failed download is
        // tried again next round.
        for (const auto& [nodeId, node] : outputs.items()) {
            if ((file = downloadFirstFile(node)))
                return PollCycle::finished;
        }
        return PollCycle::pending;
    });
    // A failed attempt overwrites `file` with an empty result, so after a timeout or a stop
    // nothing is returned.
    return file;
}

std::optional<std::string> ComfyClient::downloadFirstFile(const nlohmann::json& node)
{
    if (!node.is_object() || m_member.outputKeys.empty())
        return std::nullopt;
    const nlohmann::json* files = nullptr;
    // With keys "a" and "b", an empty list under "a" ends the search, and "b" is not tried. If no
    // key fits, `files` holds the last look-up, possibly null, which is why the list is tested
    // again below.
    for (const auto& key : m_member.outputKeys) {
        files = json::find(node, key);
        if (isListOfObjects(files))
            break;
    }
    if (!isListOfObjects(files) || files->empty())
        return std::nullopt;
    const auto& first = files->front();
    auto filename = json::stringIfPresent(first, "filename");
    auto subfolder = json::stringIfPresent(first, "subfolder");
    auto type = json::stringIfPresent(first, "type");
    // The view address needs all three values, so an entry lacking one is passed over without a
    // request.
    if (!filename || !subfolder || !type)
        return std::nullopt;
    auto answer = fetch(viewURL(*filename, *subfolder, *type), "GET", std::nullopt, {}, m_member.output);
    auto body = answer ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {});
    if (!body)
        return std::nullopt;
    return std::move(*body);
}

std::string ComfyClient::viewURL(std::string_view filename, std::string_view subfolder, std::string_view type) const
{
    // The values come from the server's answer and are encoded one by one, so that reserved
    // characters in a file name do not disturb the query's structure.
    return address(fmt::format("/view?filename={}&subfolder={}&type={}", text::percentEncodedSegment(filename),
        text::percentEncodedSegment(subfolder), text::percentEncodedSegment(type)));
}

} // namespace kiv::flux
