/*
 * Talks to the Runway service in three separate steps: submit creates a task and gives its id,
 * poll waits for that id to yield a video address, and download saves that address to disk. The
 * caller carries the id and the address from one step to the next. Requests that carry the API key
 * go through safefetch to the configured base URL, while the download goes to an address the
 * service chose, so it is screened first and sent without the key. PartialFile keeps an unfinished
 * download from appearing under its final name.
 */
#include "KivVideoGen/RunwayEngine.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Json.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kiv::videogen {

namespace {

constexpr std::string_view kVersionHeader = "X-Runway-Version";
constexpr std::string_view kVersion = "2024-11-06";
constexpr std::int64_t kMiB = 1'048'576;
// Cuts a refusal's body before it is passed on; runwayerror::api then shortens it again to
// kShownBodyCharacters, so at most 200 characters are shown.
constexpr std::size_t kKeptBodyCharacters = 300;
constexpr std::size_t kShownBodyCharacters = 200;
constexpr std::chrono::seconds kDownloadIdleTimeout { 60 };
constexpr std::chrono::minutes kDownloadAbsoluteTimeout { 30 };
constexpr int kNameAttempts = 100;

// One clock for the whole process: engines keep only a pointer to it, so it has to outlive them.
const SteadyClock& steadyClock()
{
    static const SteadyClock clock;
    return clock;
}

Error failure(std::string message)
{
    return Error { std::move(message) };
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool startsWithHTTPS(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && text::asciiLowercased(url.substr(0, scheme.size())) == scheme;
}

// Writes the body to an unnamed-looking temporary in the destination's
// folder; removed unless it was renamed into place.
class PartialFile {
public:
    // The temporary sits in the destination's own folder because a rename cannot cross file
    // systems. mkostemp overwrites the six X characters inside m_path with the name it chose, and
    // creates the file with mode 0600, which the kept file retains. If it fails, m_path is cleared
    // so the destructor has nothing to delete.
    explicit PartialFile(const std::filesystem::path& destination)
        : m_path(destination.string() + ".part-XXXXXX")
    {
        m_fd.reset(::mkostemp(m_path.data(), O_CLOEXEC));
        if (!m_fd.valid())
            m_path.clear();
    }
    ~PartialFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool valid() const { return m_fd.valid(); }
    // write() may take only part of the bytes, so the loop drops what was taken and goes on. An
    // interrupted call is repeated; any other error, or a call that writes nothing, gives false.
    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto wrote = ::write(m_fd.get(), bytes.data(), bytes.size());
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
        return true;
    }

    // Renames the file to `destination`, or "-2", "-3"… when taken.
    Expected<std::string> keepAs(const std::filesystem::path& destination)
    {
        // release() gives up ownership first, so the descriptor is not closed again by m_fd. The
        // result matters because some file systems report a failed write only at close; the
        // temporary is then deleted by the destructor.
        if (::close(m_fd.release()) != 0)
            return std::unexpected(systemError("close", m_path));
        for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
            auto target = destination;
            // For "clip.mp4" the second attempt is "clip-2.mp4" and the last "clip-100.mp4".
            if (attempt > 1)
                target.replace_filename(fmt::format("{}-{}{}", destination.stem().string(), attempt, destination.extension().string()));
            // The kernel tests for the name and renames in one step, so a file created by another
            // process in the meantime is not overwritten, as it could be with a separate existence
            // check.
            if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
                // Disarms the destructor: the temporary's name no longer exists.
                m_path.clear();
                return target.string();
            }
            // Only a taken name is worth another attempt; a missing folder or a denied permission
            // would fail the same way for each one.
            if (errno != EEXIST)
                return std::unexpected(systemError("rename", target.string()));
        }
        return std::unexpected(failure("Every name like " + destination.string() + " is taken."));
    }

private:
    std::string m_path;
    base::FileDescriptor m_fd;
};

} // namespace

namespace runwayerror {

std::string api(int status, std::string_view body)
{
    return fmt::format("Runway API error {}: {}", status, text::characterPrefix(body, kShownBodyCharacters));
}

std::string parse(std::string_view message)
{
    return "Unexpected Runway response: " + std::string(message);
}

std::string generationFailed(std::string_view message)
{
    return "Runway generation failed: " + std::string(message);
}

std::string timeout(int seconds)
{
    return fmt::format("Runway timed out after {}s without a result.", seconds);
}

} // namespace runwayerror

// Unset settings get their defaults here, so the methods use the clock, sleeper, screen and key
// place without testing them. A caller's own clock is held by pointer and must outlive the engine.
RunwayEngine::RunwayEngine(Settings settings)
    : m_baseURL(std::move(settings.baseURL))
    , m_clock(settings.clock ? settings.clock : &steadyClock())
    , m_sleeper(settings.sleeper ? std::move(settings.sleeper) : flux::Sleeper(flux::sleepUnlessStopped))
    , m_session([&] {
        net::FetchSession session;
        session.caFile = settings.caFile;
        return session;
    }())
    , m_downloadScreen(settings.downloadScreen ? std::move(settings.downloadScreen) : net::TargetScreen(ssrf::fetchScreen()))
    , m_keyPlace(settings.keyPlace ? std::move(settings.keyPlace) : [] { return std::string(kDefaultKeyPlace); })
{
}

Expected<std::string> RunwayEngine::submit(std::string_view prompt, std::string_view model, std::int64_t duration, std::string_view ratio,
    const std::string& apiKey) const
{
    nlohmann::json request { { "model", model }, { "promptText", prompt }, { "duration", duration }, { "ratio", ratio } };
    auto body = KIV_TRY(json::checkedDump(request));
    auto answer = net::safefetch::dataAllowingNonSuccess(m_baseURL + "/text_to_video", "POST", body,
        { { "Content-Type", "application/json" }, { std::string(kVersionHeader), std::string(kVersion) } }, apiKey, 5 * kMiB, 60, 90, m_session);
    // Failures come in two layers: an error here means no usable answer was fetched, while an
    // answer with a status outside the success range shows up below as an error of body().
    if (!answer) {
        if (answer.error().kind() == net::FetchError::Kind::invalidURL)
            return std::unexpected(failure(std::string(runwayerror::badURL)));
        return std::unexpected(Error(answer.error()));
    }
    auto created = std::move(*answer).body();
    if (!created) {
        const auto& refusal = created.error();
        if (refusal.statusCode == 401 || refusal.statusCode == 403)
            return std::unexpected(failure(fmt::format("Runway did not accept the API key; check the key in {}.", m_keyPlace())));
        // Text cut by characters must be valid UTF-8, so a body that is not is left out and the
        // message shows the status alone.
        auto kept = text::isValidUtf8(refusal.data) ? text::characterPrefix(refusal.data, kKeptBodyCharacters) : std::string();
        return std::unexpected(failure(runwayerror::api(refusal.statusCode, kept)));
    }
    auto parsed = json::parse(*created);
    // A success status is not enough: a body that is no JSON object, or whose id is absent or
    // empty, is reported as a parse failure, since poll would have nothing to ask for.
    if (parsed && parsed->is_object()) {
        if (auto id = json::stringIfPresent(*parsed, "id"); id && !id->empty())
            return *id;
    }
    return std::unexpected(failure(runwayerror::parse("submit response missing 'id'")));
}

Expected<RunwayTaskResult> RunwayEngine::poll(const std::string& taskID, const std::string& apiKey, std::stop_token stop) const
{
    // Encoding the id as one segment keeps a slash or question mark in it from changing the path
    // of the request.
    const auto url = m_baseURL + "/tasks/" + text::percentEncodedSegment(taskID);
    const auto start = m_clock->now();
    // Each round waits before it asks, so the first request goes out after 5 seconds. With full
    // waits and instant answers the rounds start at 0, 5, ... 295 seconds, which makes 60 requests
    // at most; slow answers reduce that number. The limit is tested only between rounds, so the
    // last one can end somewhat past 300 seconds.
    while (m_clock->now() - start < pollTimeout) {
        m_sleeper(pollInterval, stop);
        // Tested right after the wait, because a stop request can end the wait early and no
        // further request should follow it.
        if (stop.stop_requested())
            return std::unexpected(failure("Runway video generation was cancelled."));
        auto answer = net::safefetch::dataAllowingNonSuccess(url, "GET", std::nullopt, { { std::string(kVersionHeader), std::string(kVersion) } },
            apiKey, kMiB, 30, 45, m_session);
        if (!answer && answer.error().kind() == net::FetchError::Kind::invalidURL)
            return std::unexpected(failure(std::string(runwayerror::badURL)));
        // A failed fetch is folded into an empty refusal, so it takes the same path as a
        // non-success status: try again next round. A passing network fault therefore does not
        // lose a task that is still running; only an invalid URL ends the polling at once.
        auto polled = answer ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {});
        if (!polled)
            continue;
        auto task = json::parse(*polled);
        if (!task || !task->is_object())
            continue;
        // A missing status becomes "", which, like any status other than the two below, means
        // another round.
        auto status = text::asciiUppercased(json::stringIfPresent(*task, "status").value_or(""));
        if (status == "SUCCEEDED") {
            auto outputs = json::strings(*task, "output");
            if (outputs && !outputs->empty() && !outputs->front().empty())
                return RunwayTaskResult { outputs->front(), taskID };
            return std::unexpected(failure(runwayerror::parse("SUCCEEDED but output array is empty")));
        }
        if (status == "FAILED") {
            auto reason = json::stringIfPresent(*task, "failure");
            if (!reason)
                reason = json::stringIfPresent(*task, "failureCode");
            return std::unexpected(failure(runwayerror::generationFailed(reason.value_or("unknown failure"))));
        }
    }
    return std::unexpected(failure(runwayerror::timeout(static_cast<int>(pollTimeout.count()))));
}

Expected<std::string> RunwayEngine::download(const std::string& url, const std::string& destination) const
{
    // The address is the service's to choose: https only, screened and
    // connected to at the screened addresses, like any outside URL.
    if (!startsWithHTTPS(url))
        return std::unexpected(failure("the video address is not https"));
    auto verdict = m_downloadScreen(url);
    if (!verdict)
        return std::unexpected(failure(verdict.error()));
    // Created before the request, so an unwritable folder is reported without contacting the host.
    // Each return below that comes before keepAs leaves the deletion to the destructor.
    PartialFile partial(destination);
    if (!partial.valid())
        return std::unexpected(systemError("mkostemp", destination));
    http::RequestOptions options;
    options.idleTimeout = kDownloadIdleTimeout;
    options.absoluteTimeout = kDownloadAbsoluteTimeout;
    options.maxBodyBytes = static_cast<std::size_t>(maxVideoBytes);
    options.caFile = m_session.caFile;
    options.pinnedAddresses = *verdict;
    bool written = true;
    int status = 0;
    // The outcome is gathered in written and status, because the callbacks can only answer yes or
    // no. A failed write answers false for its chunk, and a status outside 200 to 299 is kept for
    // the message below.
    auto head = m_session.client.streamReadingRefusals(
        http::HttpRequest { .method = "GET", .url = url }, options,
        [&](std::string_view chunk) { return (written = partial.write(chunk)); },
        [&](const http::ResponseHead& received) {
            status = received.status;
            return isSuccess(status);
        });
    if (!head)
        return std::unexpected(failure(head.error().message));
    if (!isSuccess(status))
        return std::unexpected(failure(fmt::format("the video address answered HTTP {}", status)));
    if (!written)
        return std::unexpected(systemError("write", destination));
    return partial.keepAs(destination);
}

} // namespace kiv::videogen
