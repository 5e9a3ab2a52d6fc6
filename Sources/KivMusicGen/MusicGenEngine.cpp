/*
 * Carries one song through an HTTP service: a POST creates clips, a feed is polled until one clip
 * has audio, and the MP3 is fetched and written to disk. Control runs one way, from generate to
 * pollAndDownload to download to saveToFile, and a stage that fails returns its message at once,
 * so the later ones do not run. Two sessions keep the traffic apart: the service session goes with
 * the key, while the audio session goes without it and screens its targets. The members are const,
 * so what belongs to one song is passed along as arguments.
 */
#include "KivMusicGen/MusicGenEngine.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivMusicGen/SongFiles.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>

namespace kiv::musicgen {

namespace {

constexpr std::int64_t kMebibyte = 1'048'576;
constexpr flux::TransferLimits kCreateLimits { 5 * kMebibyte, 30, 60 };
constexpr flux::TransferLimits kFeedLimits { 5 * kMebibyte, 15, 25 };
// The audio ceiling is 100 × 1,048,576 = 104,857,600 bytes, twenty times that of the JSON answers.
constexpr flux::TransferLimits kAudioLimits { 100 * kMebibyte, 60, 120 };
constexpr std::size_t kShownPromptCharacters = 80;
constexpr std::size_t kShownBodyCharacters = 500;
constexpr double kVaultLifetimeSeconds = 3600;

constexpr std::string_view kNoKey
    = "No Suno API key supplied. Suno no longer offers public API keys \u2014 this engine requires enterprise or legacy API access.";
// The two minutes are the waits alone: maxPolls × pollInterval = 40 × 3 s = 120 s, with request
// time on top. Changing either constant makes this text wrong.
constexpr std::string_view kTimedOut = "Music generation timed out after 2 minutes. The track may still be processing \u2014 try again shortly.";

Error failure(std::string message)
{
    return Error { std::move(message) };
}

// Trims a service answer for a log line. A body that is not valid UTF-8 gives an empty string, so
// the line is still written, just without the excerpt.
std::string shownBody(const std::string& body)
{
    return text::isValidUtf8(body) ? text::characterPrefix(body, kShownBodyCharacters) : std::string();
}

// An empty array passes too, because all_of holds on an empty range. Callers therefore take
// "clips": [] as a found but empty list and look no further.
bool isListOfObjects(const nlohmann::json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const nlohmann::json& element) { return element.is_object(); });
}

// Elements without an id are passed over, so the result can be shorter than the list:
// [{"id":"a"},{}] gives just "a".
std::vector<std::string> idsOf(const nlohmann::json& list)
{
    std::vector<std::string> ids;
    for (const auto& element : list) {
        if (auto id = json::stringIfPresent(element, "id"))
            ids.push_back(std::move(*id));
    }
    return ids;
}

// Accepts a bare array of clips or an object holding one under "clips" or, failing that, "data".
// Any other body gives an empty array, which the poll loop treats as "nothing ready yet" and not
// as a failure.
nlohmann::json clipsOf(const std::string& body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return nlohmann::json::array();
    if (isListOfObjects(*parsed))
        return std::move(*parsed);
    if (parsed->is_object()) {
        for (const auto* key : { "clips", "data" }) {
            if (const auto* list = json::find(*parsed, key); list && isListOfObjects(*list))
                return *list;
        }
    }
    return nlohmann::json::array();
}

// Ids are encoded one at a time before joining, so the commas between them stay literal
// separators: "a1" and "b2" become "a1,b2".
std::string feedQuery(const std::vector<std::string>& clipIDs)
{
    std::vector<std::string> encoded;
    for (const auto& id : clipIDs)
        encoded.push_back(text::percentEncodedSegment(id));
    return fmt::format("{}", fmt::join(encoded, ","));
}

bool isHTTPS(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && text::asciiLowercased(url.substr(0, scheme.size())) == scheme;
}

net::FetchSession sessionOf(const std::string& caFile, net::TargetScreen screen = {})
{
    net::FetchSession session;
    session.caFile = caFile;
    session.screen = std::move(screen);
    return session;
}

} // namespace

// Both sessions need caFile, so it is passed by reference and not moved; the other settings are
// moved out once at most. Unset keyPlace and sleeper get defaults here and are later called
// without a check, whereas vault and log may stay empty and are tested at each use. A failure to
// create the folder is ignored because saveToFile tries again and reports it.
MusicGenEngine::MusicGenEngine(Settings settings)
    : m_outputDir(settings.baseDir + "/Music")
    , m_serviceBaseURL(std::move(settings.serviceBaseURL))
    , m_vault(std::move(settings.vault))
    , m_log(std::move(settings.log))
    , m_keyPlace(settings.keyPlace ? std::move(settings.keyPlace) : [] { return std::string(kDefaultKeyPlace); })
    , m_sleeper(settings.sleeper ? std::move(settings.sleeper) : flux::Sleeper(flux::sleepUnlessStopped))
    , m_serviceSession(sessionOf(settings.caFile))
    , m_audioSession(sessionOf(settings.caFile, settings.audioScreen ? std::move(settings.audioScreen) : net::TargetScreen(ssrf::fetchScreen())))
{
    (void)base::createDirectories(m_outputDir);
}

void MusicGenEngine::log(MusicGenLogLevel level, const std::string& line) const
{
    if (m_log)
        m_log(level, line);
}

// The shapes are tried in a fixed order, and a list of clips wins over an id on the object around
// it: {"id":"x","clips":[{"id":"a"},{"id":"b"}]} gives a and b, not x. An unreadable body or an
// unknown shape gives an empty list, which generate turns into a failure.
std::vector<std::string> MusicGenEngine::parseClipIDs(const std::string& body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return {};
    if (parsed->is_object()) {
        if (const auto* clips = json::find(*parsed, "clips"); clips && isListOfObjects(*clips))
            return idsOf(*clips);
        if (auto id = json::stringIfPresent(*parsed, "id"))
            return { *id };
        if (auto ids = json::strings(*parsed, "ids"))
            return *ids;
        return {};
    }
    if (isListOfObjects(*parsed))
        return idsOf(*parsed);
    return {};
}

MusicGenResult MusicGenEngine::generate(const std::string& prompt, const std::string& apiKey, bool instrumental,
    const std::optional<std::string>& title, std::stop_token stop) const
{
    // Checked before anything is built or sent, so a call without a key causes no network traffic.
    if (apiKey.empty())
        return std::unexpected(failure(std::string(kNoKey)));
    nlohmann::json request { { "prompt", prompt }, { "make_instrumental", instrumental }, { "model", "chirp-v3-5" } };
    if (title && !title->empty())
        request["title"] = *title;
    // Encoding can fail because the prompt and title are the caller's text and JSON cannot carry
    // invalid UTF-8.
    auto body = json::checkedDump(request);
    if (!body)
        return std::unexpected(failure("Failed to encode Suno request body."));
    // The prompt is the person's words: only the debug line carries it.
    log(MusicGenLogLevel::info, fmt::format("Suno: submitting a song, instrumental={}", instrumental ? "true" : "false"));
    log(MusicGenLogLevel::debug, "Suno: song prompt=" + text::characterPrefix(prompt, kShownPromptCharacters));
    // This call hands back answers of any HTTP status, so an error here means that no usable
    // answer arrived; refusals by the service are sorted out by status below.
    auto answer = net::safefetch::dataAllowingNonSuccess(m_serviceBaseURL + "/api/generate/v2", "POST", *body,
        { { "Content-Type", "application/json" } }, apiKey, kCreateLimits.maxBytes, kCreateLimits.idleTimeout, kCreateLimits.absoluteTimeout,
        m_serviceSession);
    if (!answer) {
        if (answer.error().kind() == net::FetchError::Kind::invalidURL)
            return std::unexpected(failure("Failed to construct Suno API URL."));
        log(MusicGenLogLevel::error, "Suno: network error on create \u2014 " + answer.error().description());
        return std::unexpected(failure("Failed to connect to Suno API: " + answer.error().description()));
    }
    // The status has to be read first, since taking the body moves out of the answer.
    const int status = answer->statusCode();
    auto created = std::move(*answer).body();
    // Only 200 counts as success. Another status may still come with a readable body, such as a
    // 201, so the log line takes its excerpt from whichever side holds the text.
    if (!created || status != 200) {
        log(MusicGenLogLevel::error, fmt::format("Suno: create failed HTTP {} \u2014 {}", status, shownBody(created ? *created : created.error().data)));
        // The user learns where to correct the key; the place is asked for at this moment, not
        // remembered from construction.
        if (status == 401 || status == 403)
            return std::unexpected(failure(fmt::format("Suno did not accept the API key; check the key in {}.", m_keyPlace())));
        return std::unexpected(failure(fmt::format("Suno API error (HTTP {}).", status)));
    }
    auto ids = parseClipIDs(*created);
    if (ids.empty()) {
        log(MusicGenLogLevel::error, "Suno: no clip IDs in response: " + shownBody(*created));
        return std::unexpected(failure("Suno API did not return any clip IDs."));
    }
    std::vector<std::string> quoted;
    for (const auto& id : ids)
        quoted.push_back("\"" + id + "\"");
    log(MusicGenLogLevel::info, fmt::format("Suno: got {} clip ID(s): [{}]", ids.size(), fmt::join(quoted, ", ")));
    return pollAndDownload(ids, apiKey, prompt, stop);
}

MusicGenResult MusicGenEngine::pollAndDownload(const std::vector<std::string>& clipIDs, const std::string& apiKey, const std::string& prompt,
    std::stop_token stop) const
{
    const auto feedURL = m_serviceBaseURL + "/api/feed/?ids=" + feedQuery(clipIDs);
    // Names the saved file when the clip has no usable title. It is the first id of the create
    // answer, even if a different clip turns out to be ready first.
    const auto firstID = clipIDs.empty() ? std::string("track") : clipIDs.front();
    for (int attempt = 1; attempt <= maxPolls; ++attempt) {
        // The wait comes before the request, so the first poll happens three seconds after
        // creation. The stop token is looked at right after it, so a cancelled wait sends no
        // further request; a request or download already under way does not see the token.
        m_sleeper(pollInterval, stop);
        if (stop.stop_requested())
            return std::unexpected(failure("Music generation was cancelled."));
        auto answer = net::safefetch::dataAllowingNonSuccess(feedURL, "GET", std::nullopt, {}, apiKey, kFeedLimits.maxBytes,
            kFeedLimits.idleTimeout, kFeedLimits.absoluteTimeout, m_serviceSession);
        // A malformed address would fail the same way on every round, so it ends the loop, unlike
        // network errors, which are retried.
        if (!answer && answer.error().kind() == net::FetchError::Kind::invalidURL)
            return std::unexpected(failure("Failed to construct Suno feed URL."));
        // Transport errors and statuses other than 200 are folded into one empty failure. Such a
        // round is skipped but still uses up one of the 40 attempts.
        auto feed = answer && answer->statusCode() == 200 ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {});
        if (!feed) {
            log(MusicGenLogLevel::debug, fmt::format("Suno: poll attempt {} failed", attempt));
            continue;
        }
        // Clips are judged in feed order and the first one that is ready or failed ends the call.
        // With a queued clip followed by a complete one, the second is downloaded.
        for (const auto& clip : clipsOf(*feed)) {
            auto status = json::stringIfPresent(clip, "status").value_or("");
            log(MusicGenLogLevel::debug, fmt::format("Suno: poll {} \u2014 status: {}", attempt, status));
            auto audioURL = json::stringIfPresent(clip, "audio_url").value_or("");
            // A clip is ready only with an address: "complete" without one keeps the loop polling,
            // while "streaming" with one is enough.
            if ((status == "complete" || status == "streaming") && !audioURL.empty())
                return download(clip, audioURL, firstID, prompt);
            if (status == "error" || status == "failed")
                return std::unexpected(failure("Music generation failed: " + json::stringIfPresent(clip, "error_message").value_or("Unknown error")));
        }
    }
    return std::unexpected(failure(std::string(kTimedOut)));
}

MusicGenResult MusicGenEngine::download(const nlohmann::json& clip, const std::string& audioURL, const std::string& clipID,
    const std::string& prompt) const
{
    auto title = json::stringIfPresent(clip, "title");
    auto duration = json::numberIfPresent(clip, "duration");
    log(MusicGenLogLevel::info, "Suno: downloading MP3 from " + audioURL);
    // Built up front because a refused address and a failed transfer share it. It carries the
    // address so that the user can still get at a song that already exists.
    const auto downloadFailed = failure("Music is ready but download failed. Stream URL: " + audioURL);
    // The address is the service's to choose, so it must be https and pass
    // the screen (which pins the addresses connected to) like any outside URL.
    if (!isHTTPS(audioURL)) {
        log(MusicGenLogLevel::error, "Suno: refused a download address that is not https");
        return std::unexpected(downloadFailed);
    }
    // No key is passed here: the host is picked by the service's answer, and the key belongs only
    // in requests to the service itself.
    auto mp3 = net::safefetch::data(audioURL, "GET", std::nullopt, {}, std::nullopt, kAudioLimits.maxBytes, kAudioLimits.idleTimeout,
        kAudioLimits.absoluteTimeout, m_audioSession);
    if (!mp3) {
        if (mp3.error().kind() == net::FetchError::Kind::invalidURL)
            return std::unexpected(failure(std::string(kTimedOut)));
        log(MusicGenLogLevel::error, "Suno: MP3 download failed \u2014 " + mp3.error().description());
        return std::unexpected(downloadFailed);
    }
    // The path comes back from the save step because the final file name is settled there; the
    // vault is given that same name below.
    auto path = saveToFile(*mp3, clipID, title);
    if (!path)
        return std::unexpected(failure("Music generated but could not save file. Stream URL: " + audioURL));
    MusicGenSuccess success;
    if (m_vault)
        success.downloadURL = m_vault(*mp3, std::filesystem::path(*path).filename().string(), "audio/mpeg", kVaultLifetimeSeconds);
    success.title = title.value_or("AI-generated track");
    success.prompt = prompt;
    success.filePath = *path;
    success.durationSeconds = duration;
    success.fileSizeBytes = static_cast<std::int64_t>(mp3->size());
    return success;
}

std::optional<std::string> MusicGenEngine::saveToFile(const std::string& mp3, const std::string& clipID, const std::optional<std::string>& title) const
{
    // Repeated for each save, which covers a folder removed since construction as well as one that
    // could not be created then.
    if (auto created = base::createDirectories(m_outputDir); !created) {
        log(MusicGenLogLevel::error, "Suno: failed to create music directory: " + created.error().message);
        return std::nullopt;
    }
    // The stem can be empty even with a title, when songFileStem leaves nothing of it. The
    // fallback for clip "abc" is built from "suno_abc" and goes through songFileStem too, because
    // the id is also outside text.
    auto stem = title && !title->empty() ? songFileStem(*title) : std::string();
    if (stem.empty())
        stem = songFileStem("suno_" + clipID);
    auto saved = saveSong(m_outputDir, stem, mp3);
    if (!saved) {
        log(MusicGenLogLevel::error, "Suno: failed to save MP3 \u2014 " + saved.error().message);
        return std::nullopt;
    }
    log(MusicGenLogLevel::info, fmt::format("Suno: saved MP3 to {} ({} bytes)", *saved, mp3.size()));
    return *saved;
}

} // namespace kiv::musicgen
