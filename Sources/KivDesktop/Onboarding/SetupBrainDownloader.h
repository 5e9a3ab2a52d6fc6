#pragma once

#include "KivBase/Error.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/SetupBrain.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// The body length a response head declares; 0 when it declares none.
std::int64_t declaredLength(const http::ResponseHead& head);

// Fetches the setup model file once: streamed into "<destination>.partial"
// beside the destination (a rename in the same folder, never a 3 GB copy),
// hashed while it is written, accepted only at the manifest's exact size
// and digest, then renamed into place. Every step writes one log line.
class SetupBrainDownloader {
public:
    enum class Phase { idle, downloading, verifying, done, failed };

    struct Status {
        Phase phase { Phase::idle };
        // The text the screens show while `phase` is failed.
        std::string failure {};
        std::int64_t bytesReceived { 0 };
        // 0 until the server declares a length.
        std::int64_t totalBytes { 0 };
    };

    static constexpr std::string_view kLogSubsystem = "SetupBrainDownloader";
    static constexpr std::string_view kUserAgent = "Kiv/1.0 (SetupBrainDownloader)";
    static constexpr std::string_view kNotHTTPS = "Download refused: the model URL must use https.";
    static constexpr std::string_view kNoDigest = "Download refused: this build does not know the published setup model's SHA-256.";
    static constexpr std::string_view kListingNotHTTPS = "Download refused: the model host's file listing must be read over https.";
    static constexpr std::size_t kMaxListingBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::seconds kListingLimit { 20 };
    static constexpr std::string_view kNoBytes = "No bytes received from R2 within 30 seconds. Check your network and try again.";
    static constexpr std::string_view kChecksumMismatch = "Checksum mismatch: the downloaded file is not the published setup model.";
    static constexpr std::chrono::seconds kConnectLimit { 30 };
    static constexpr std::int64_t kProgressLogBlock = 50 * 1024 * 1024;
    // The screens are told of progress at most this often.
    static constexpr std::chrono::milliseconds kProgressInterval { 1000 / 30 };

    struct Options {
        const SetupBrain& brain;
        const http::HttpClient& http;
        // Certificates to trust instead of the system's, when set.
        std::string caFile {};
        std::chrono::milliseconds firstByteLimit { std::chrono::seconds(30) };
        // No byte for this long once bytes flow ends the transfer.
        std::chrono::milliseconds idleLimit { std::chrono::seconds(30) };
        std::chrono::milliseconds absoluteLimit { std::chrono::seconds(1800) };
        // Each change of the status, on the downloading thread; progress
        // alone at most every kProgressInterval.
        std::function<void(const Status&)> onChange {};
    };

    explicit SetupBrainDownloader(Options options);
    ~SetupBrainDownloader();
    SetupBrainDownloader(const SetupBrainDownloader&) = delete;
    SetupBrainDownloader& operator=(const SetupBrainDownloader&) = delete;

    // Blocks until the file is in place (its path) or the download failed
    // (the failure text, also in the status). Callers run one at a time.
    Expected<std::string> download();
    // The SHA-256 the file must have: the manifest's, else the one the
    // model's host lists for it (asked once, then kept); an error naming why
    // the file cannot be verified otherwise. Blocks while it asks.
    Expected<std::string> resolveDigest();
    // Ends a running download, which then fails, and every later one: for
    // an owner that is going away.
    void cancel();
    Status status() const;

    std::string partialPath() const { return m_options.brain.modelDestination() + ".partial"; }

private:
    struct Transfer;

    Expected<std::string> fetchAndVerify(const std::string& digest);
    Expected<std::string> listedDigest() const;
    Expected<void> receive(Transfer& transfer);
    std::unexpected<Error> failWith(std::string message, bool removePartial);
    void setPhase(Phase phase);
    void noteProgress(std::int64_t received, std::int64_t expected);
    void publish(bool progressOnly);

    Options m_options;
    mutable std::mutex m_mutex;
    Status m_status;
    std::chrono::steady_clock::time_point m_lastProgressSent {};
    std::shared_ptr<http::CancellationToken> m_cancellation;
    bool m_cancelled { false };
    std::optional<std::string> m_digest;
};

} // namespace kiv::onboarding
