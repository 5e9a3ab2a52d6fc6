/*
 * Downloads the setup model over HTTPS into a partial file, hashes it on the way, and renames it
 * into place once size and SHA-256 match. download() settles the expected digest first, then
 * fetchAndVerify() prepares the folder, lets receive() stream the body and judges the result.
 * m_mutex guards the status, the cancel state and the kept digest, since other threads may read or
 * cancel while the download blocks its own. Status changes leave through publish(), and failures
 * that end download() pass through failWith().
 */
#include "KivOnboarding/SetupBrainDownloader.h"

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Hash.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace kiv::onboarding {

namespace fs = std::filesystem;

namespace {

void log(std::string_view message)
{
    base::KIVLog::info(message, SetupBrainDownloader::kLogSubsystem);
}

bool usesHTTPS(std::string_view url)
{
    return text::asciiLowercased(url.substr(0, 8)) == "https://";
}

// Ends the transfer when no body byte has come within the limit of its start.
class FirstByteWatchdog {
public:
    FirstByteWatchdog(std::chrono::milliseconds limit, std::shared_ptr<http::CancellationToken> cancellation)
        : m_thread([this, limit, cancellation](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, stop, limit, [this] { return m_bytesArrived; }))
                return;
            // The wait also ends without bytes when finish() asks for a stop, and that is not a
            // timeout.
            if (stop.stop_requested())
                return;
            m_fired = true;
            log("SessionRunner: WATCHDOG fired — no bytes within 30s, aborting");
            cancellation->cancel();
        })
    {
    }

    void noteBytes()
    {
        std::lock_guard lock(m_mutex);
        if (m_bytesArrived)
            return;
        m_bytesArrived = true;
        m_wake.notify_all();
    }

    // Stops the watch; answers whether it had fired.
    bool finish()
    {
        // The join comes before m_fired is read, so the verdict is final and needs no lock.
        m_thread.request_stop();
        m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    // The _any variant is needed because only it can wait on a stop token.
    std::condition_variable_any m_wake;
    bool m_bytesArrived { false };
    bool m_fired { false };
    // Declared last because the thread starts in the constructor and uses the members above; it is
    // also destroyed first, which stops and joins it before they go.
    std::jthread m_thread;
};

} // namespace

// An unreadable or overflowing value counts as undeclared, too. The result only feeds progress and
// log lines; acceptance rests on the manifest's size.
std::int64_t declaredLength(const http::ResponseHead& head)
{
    auto text = head.headers.find("Content-Length");
    std::int64_t length = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc())
        return 0;
    return length;
}

// What one attempt gathers: receive() fills it, fetchAndVerify() judges it. The hasher sees the
// bytes in the order they are written, so the file needn't be read again.
struct SetupBrainDownloader::Transfer {
    base::FileDescriptor file;
    base::Sha256Hasher hasher;
    int status { 0 };
    std::int64_t received { 0 };
    std::int64_t expected { 0 };
    std::optional<std::string> writeFailure;
};

SetupBrainDownloader::SetupBrainDownloader(Options options)
    : m_options(std::move(options))
{
}

SetupBrainDownloader::~SetupBrainDownloader() = default;

SetupBrainDownloader::Status SetupBrainDownloader::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

// The flag is never cleared, so a transfer started later is cancelled at its start. The listing
// request carries no token; a cancel that arrives during it takes effect once receive() begins.
void SetupBrainDownloader::cancel()
{
    std::shared_ptr<http::CancellationToken> running;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        running = m_cancellation;
    }
    // Called on a copy of the pointer after the lock is released, so receive() may drop its own
    // reference meanwhile.
    if (running)
        running->cancel();
}

// Must be called without m_mutex held, as it locks it. The callback gets a copy outside the lock,
// so it may call status() without a deadlock. A progress update within 33 ms of the last one sent
// is dropped, not postponed; other updates go out at once and restart the interval.
void SetupBrainDownloader::publish(bool progressOnly)
{
    Status copy;
    {
        std::lock_guard lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
        if (progressOnly && now - m_lastProgressSent < kProgressInterval)
            return;
        m_lastProgressSent = now;
        copy = m_status;
    }
    if (m_options.onChange)
        m_options.onChange(copy);
}

// Entering the downloading phase zeroes the counts, so a retry doesn't start with the numbers of
// the attempt before. Leaving the failed phase clears its text.
void SetupBrainDownloader::setPhase(Phase phase)
{
    {
        std::lock_guard lock(m_mutex);
        m_status.phase = phase;
        if (phase != Phase::failed)
            m_status.failure.clear();
        if (phase == Phase::downloading) {
            m_status.bytesReceived = 0;
            m_status.totalBytes = 0;
        }
    }
    publish(false);
}

void SetupBrainDownloader::noteProgress(std::int64_t received, std::int64_t expected)
{
    std::int64_t before = 0;
    {
        std::lock_guard lock(m_mutex);
        before = m_status.bytesReceived;
        m_status.bytesReceived = received;
        // Without a declared length the total stays 0, which the screens treat as unknown.
        if (expected >= 1)
            m_status.totalBytes = expected;
    }
    // Logs the first chunk and then each crossing of a 50 MiB boundary: going from 52,000,000 to
    // 52,500,000 bytes moves the quotient from 0 to 1 and writes a line, while most chunks stay in
    // their block and write none.
    if (before == 0 || before / kProgressLogBlock != received / kProgressLogBlock)
        log(fmt::format("progress: {} / {} bytes", received, expected));
    publish(true);
}

// Puts the same text in the status and in the returned error. removePartial is false for failures
// that come before this attempt has opened its partial file; a failed removal is ignored, as the
// next attempt clears the file again.
std::unexpected<Error> SetupBrainDownloader::failWith(std::string message, bool removePartial)
{
    if (removePartial) {
        std::error_code ignored;
        fs::remove(partialPath(), ignored);
    }
    log("download() FAILED — " + message);
    {
        std::lock_guard lock(m_mutex);
        m_status.phase = Phase::failed;
        m_status.failure = message;
    }
    publish(false);
    return fail(std::move(message));
}

Expected<std::string> SetupBrainDownloader::download()
{
    log("download() entered");
    const auto& brain = m_options.brain;
    auto destination = brain.modelDestination();
    // An installed file ends the call here, before the URL is checked or the digest asked for, so
    // this path needs no network.
    if (brain.isModelInstalled()) {
        log("download() idempotent shortcut — file already present at expected size");
        setPhase(Phase::done);
        return destination;
    }
    if (!usesHTTPS(brain.manifest().url))
        return failWith(std::string(kNotHTTPS), false);
    // Settled before the transfer, so a file that couldn't be verified is never fetched. The phase
    // changes to downloading only afterwards.
    auto digest = resolveDigest();
    if (!digest)
        return failWith(digest.error().message, false);
    setPhase(Phase::downloading);
    log("download() phase=.downloading");
    log("download() destination=" + destination);
    log("download() partial=" + partialPath());
    return fetchAndVerify(*digest);
}

// The result is in lower case because fetchAndVerify() compares it as plain text. The lock isn't
// held during the request, so status() stays responsive; two callers arriving together may both
// ask. Failures aren't kept, and the next call asks again.
Expected<std::string> SetupBrainDownloader::resolveDigest()
{
    const auto& manifest = m_options.brain.manifest();
    if (!manifest.sha256.empty())
        return text::asciiLowercased(manifest.sha256);
    {
        std::lock_guard lock(m_mutex);
        if (m_digest)
            return *m_digest;
    }
    auto listed = listedDigest();
    if (!listed)
        return listed;
    std::lock_guard lock(m_mutex);
    m_digest = *listed;
    return *listed;
}

// The host lists each large file with the SHA-256 of its content; only an
// entry of the manifest's file name and exact size counts.
Expected<std::string> SetupBrainDownloader::listedDigest() const
{
    const auto& manifest = m_options.brain.manifest();
    if (manifest.listingURL.empty())
        return fail(std::string(kNoDigest));
    if (!usesHTTPS(manifest.listingURL))
        return fail(std::string(kListingNotHTTPS));
    http::HttpRequest request { .method = "GET", .url = manifest.listingURL };
    request.headers.add("User-Agent", std::string(kUserAgent));
    http::RequestOptions limits { .connectTimeout = kListingLimit, .idleTimeout = kListingLimit, .absoluteTimeout = kListingLimit,
        .maxBodyBytes = kMaxListingBytes, .caFile = m_options.caFile };
    auto answer = m_options.http.sendReadingRefusals(request, limits);
    if (!answer)
        return fail("Download refused: the model host's file listing could not be read (" + answer.error().message + ").");
    if (answer->status != 200)
        return fail(fmt::format("Download refused: the model host's file listing answered HTTP {}.", answer->status));
    auto listing = json::parse(answer->body, { .maxBytes = kMaxListingBytes });
    // One message covers an unreadable listing, one that isn't an array and one without a matching
    // entry.
    const auto noDigest = fmt::format("Download refused: the model host publishes no SHA-256 for {} of {} bytes.", SetupModelManifest::kFileName, manifest.size);
    if (!listing || !listing->is_array())
        return fail(noDigest);
    for (const auto& entry : *listing) {
        if (!entry.is_object() || json::stringIfPresent(entry, "path") != std::string(SetupModelManifest::kFileName))
            continue;
        auto lfs = entry.find("lfs");
        if (lfs == entry.end() || !lfs->is_object())
            continue;
        auto digest = json::stringIfPresent(*lfs, "oid").value_or("");
        auto size = json::integerIfPresent(*lfs, "size");
        // A missing size never equals the manifest's. SHA-256 is 32 bytes, hence 64 hex digits;
        // the cast keeps isxdigit defined for negative char values.
        if (size == manifest.size && digest.size() == 64 && std::ranges::all_of(digest, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return text::asciiLowercased(digest);
    }
    return fail(noDigest);
}

Expected<std::string> SetupBrainDownloader::fetchAndVerify(const std::string& digest)
{
    auto destination = m_options.brain.modelDestination();
    auto folder = fs::path(destination).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failWith("Couldn't create setup-brain directory: " + error.message(), false);
    log("download() parent dir created at " + folder.string());
    // The result doesn't matter: a missing file is the usual case, and O_TRUNC below empties one
    // that remains.
    fs::remove(partialPath(), error);
    log("download() cleared any stale partial");
    log("download() remote URL=" + http::displayUrl(m_options.brain.manifest().url));

    Transfer transfer;
    transfer.file = base::FileDescriptor(::open(partialPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (transfer.file.get() < 0)
        return failWith("Download failed: Filesystem error: " + systemError("open", partialPath()).message + ".", false);
    if (auto sent = receive(transfer); !sent)
        return failWith(sent.error().message, true);
    // Closed before the file is measured and renamed.
    transfer.file.reset();
    // receive() reports only transfer errors and leaves the HTTP status to this check.
    if (transfer.status != 200) {
        return failWith(fmt::format("R2 returned HTTP {}.", transfer.status), true);
    }
    log("download() HTTP 200 received");

    setPhase(Phase::verifying);
    log("download() phase=.verifying");
    const auto& manifest = m_options.brain.manifest();
    auto size = fs::file_size(partialPath(), error);
    if (error)
        return failWith("Couldn't stat downloaded file: " + error.message(), true);
    // Tested ahead of the digest, so a truncated body is reported with its byte counts and not as
    // a checksum mismatch.
    if (static_cast<std::int64_t>(size) != manifest.size)
        return failWith(fmt::format("Size mismatch: got {} bytes, expected {}.", size, manifest.size), true);
    log(fmt::format("download() size verified: {} bytes", size));
    if (transfer.hasher.finishHex() != digest)
        return failWith(std::string(kChecksumMismatch), true);
    log("download() checksum verified");
    // Until this call the destination is untouched; rename replaces an older file there in one
    // step, so readers see either the old file or the verified one.
    if (::rename(partialPath().c_str(), destination.c_str()) != 0)
        return failWith("Couldn't finalize file: " + systemError("rename", destination).message, true);
    log("download() atomic rename to " + destination + " complete");
    setPhase(Phase::done);
    log("download() phase=.done — returning");
    return destination;
}

Expected<void> SetupBrainDownloader::receive(Transfer& transfer)
{
    auto cancellation = http::CancellationToken::create();
    {
        // Storing the token and reading the flag under one lock leaves no gap: a cancel() before
        // this point is seen in the flag, a later one finds the token.
        std::lock_guard lock(m_mutex);
        m_cancellation = cancellation;
        if (m_cancelled)
            cancellation->cancel();
    }
    http::HttpRequest request { .method = "GET", .url = m_options.brain.manifest().url };
    request.headers.add("User-Agent", std::string(kUserAgent));
    request.headers.add("Cache-Control", "no-cache");
    // The body may not outgrow the published file; a larger one is not it.
    http::RequestOptions limits { .connectTimeout = kConnectLimit,
        .idleTimeout = m_options.idleLimit,
        .absoluteTimeout = m_options.absoluteLimit,
        .maxBodyBytes = static_cast<std::size_t>(m_options.brain.manifest().size) + 1,
        .caFile = m_options.caFile,
        .cancellation = cancellation };
    log("SessionRunner: starting downloadTask for " + http::displayUrl(request.url));
    // Started before the request, so connecting and waiting for the head count towards the limit
    // as well.
    FirstByteWatchdog watchdog(m_options.firstByteLimit, cancellation);
    auto onHead = [&](const http::ResponseHead& head) {
        transfer.status = head.status;
        transfer.expected = declaredLength(head);
        return head.status == 200;
    };
    auto onChunk = [&](std::string_view chunk) {
        if (transfer.received == 0) {
            watchdog.noteBytes();
            log(fmt::format("SessionRunner: FIRST BYTES received ({} / {})", chunk.size(), transfer.expected));
        }
        // write() may take only part of a chunk, so the rest is offered again; an interrupted call
        // is repeated. A result of 0 counts as failure, which keeps the loop from spinning.
        for (std::string_view rest = chunk; !rest.empty();) {
            auto written = ::write(transfer.file.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                transfer.writeFailure = systemError("write", partialPath()).message;
                return false;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // Reached only when the whole chunk is on file, so hash, count and file cover the same
        // bytes.
        transfer.hasher.update(chunk);
        transfer.received += static_cast<std::int64_t>(chunk.size());
        noteProgress(transfer.received, transfer.expected);
        return true;
    };
    auto answer = m_options.http.streamReadingRefusals(request, limits, onChunk, onHead);
    bool watchdogFired = watchdog.finish();
    {
        std::lock_guard lock(m_mutex);
        m_cancellation.reset();
    }
    // Sends the last counts, which the progress interval may have held back.
    publish(false);
    // The watchdog's verdict stands, whatever the cancelled transfer said after it.
    if (watchdogFired)
        return fail("Download failed: " + std::string(kNoBytes));
    // Comes before the client's own answer, so the text names the file error that made onChunk
    // stop the transfer.
    if (transfer.writeFailure)
        return fail("Download failed: Filesystem error: " + *transfer.writeFailure + ".");
    if (!answer) {
        log("SessionRunner: didCompleteWithError — " + answer.error().message);
        return fail("Download failed: " + answer.error().message);
    }
    return {};
}

} // namespace kiv::onboarding
