/*
 * Answers a model's tool call by making a song and returning one JSON object. generate tries the
 * cloud engine first when there is a key, and falls back to the local backend when there is none
 * or the attempt fails, keeping the cloud's message for the final error. Either success goes
 * through its own deliver method, which shows the player page before it writes the answer.
 * Arguments come from a model, so a value of the wrong type is treated as if it had not been
 * given.
 */
#include "KivMusicGen/MusicTools.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"
#include "KivMusicGen/MusicCanvasHTML.h"
#include "KivMusicGen/SongFiles.h"
#include "KivText/Text.h"

#include <cmath>
#include <limits>

namespace kiv::musicgen {

namespace {

// These three serve both the published schema and clampedSeconds, so the advertised and the
// enforced range agree. The "seconds" description in definition repeats the numbers as text and
// has to be changed along with them.
constexpr double kDefaultSeconds = 30;
constexpr double kMinSeconds = 10;
constexpr double kMaxSeconds = 240;
constexpr std::int64_t kSteps = 50;
constexpr double kCfg = 5.0;
constexpr std::string_view kMediaType = "audio/mpeg";
constexpr std::string_view kDefaultLocalTitle = "ACE-Step track";

// Ends in a space because generate appends the next sentence directly.
constexpr std::string_view kNoBackend = "No music backend available. Suno API key isn't configured (Suno's public API is closed; this "
                                        "requires legacy/enterprise access). ";
constexpr std::string_view kNotConfigured = "ACE-Step backend isn't configured.";
constexpr std::string_view kNotReachable = "ACE-Step needs ComfyUI running on http://127.0.0.1:8188 with the "
                                           "`ace_step_v1_3.5b.safetensors` checkpoint installed. ComfyUI isn't reachable right now.";
constexpr std::string_view kLocalFailed = "ACE-Step generation failed. Check that ComfyUI is running and the ACE-Step checkpoint "
                                          "(`ace_step_v1_3.5b.safetensors`) is installed in `ComfyUI/models/checkpoints/`.";

constexpr std::string_view kDescription
    = "Generate an original song from a text prompt. Two backends: Suno (cloud, vocals + lyrics, requires SUNO_API_KEY) when a key is "
      "configured; otherwise ACE-Step running on the user's local ComfyUI (free, GPU-bound, ~30-60s per 30-second track). The tool picks "
      "the right backend automatically. Use whenever the user asks for a song, track, beat, melody, or instrumental piece. The `prompt` "
      "field describes style + mood + instrumentation; lyrics may be embedded in the prompt or passed explicitly via `lyrics`. The "
      "finished MP3 is automatically opened in the user's canvas with an inline player \u2014 DO NOT tell the user to \"open it in the "
      "Music app\" or \"find it under Music\"; there is no separate music app, the canvas IS the viewer. Just say something like \"here's "
      "your track, hit play in the canvas\".";

// If the dump fails, a fixed literal is returned, so the caller still receives valid JSON.
std::string answerText(const nlohmann::json& answer)
{
    auto written = json::slashEscapedDump(answer);
    return written ? *written : std::string(R"({"ok":false,"error":"json encoding failed"})");
}

std::string errorJSON(std::string_view message)
{
    return answerText({ { "error", message }, { "ok", false } });
}

// A whole number of seconds is written as one ("30", not "30.0").
nlohmann::json secondsValue(double seconds)
{
    // The bound lies just under 2^53 (about 9.007e15), up to which a double holds every whole
    // number exactly, and it keeps the cast within int64 range. A value such as 12.5 stays a
    // double.
    if (std::isfinite(seconds) && std::floor(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return static_cast<std::int64_t>(seconds);
    return seconds;
}

// A missing key, a value that is not a string and plain whitespace all come back as an empty
// string.
std::string trimmedText(const nlohmann::json& args, std::string_view key)
{
    const auto* value = args.is_object() ? json::findString(args, key) : nullptr;
    return value ? text::trimmedWhitespace(*value) : std::string();
}

// Keeps "not given" apart from "blank": a missing title gives nullopt, while "   " gives an empty
// string.
std::optional<std::string> optionalTrimmedText(const nlohmann::json& args, std::string_view key)
{
    const auto* value = args.is_object() ? json::findString(args, key) : nullptr;
    if (!value)
        return std::nullopt;
    return text::trimmedWhitespace(*value);
}

} // namespace

MusicTools::MusicTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    // An empty folder name is left alone here; generate later takes it to mean that the local
    // backend is not configured.
    if (!m_deps.outputDir.empty())
        (void)base::createDirectories(m_deps.outputDir);
}

std::optional<nlohmann::json> MusicTools::definition(std::string_view name)
{
    if (name != toolNames[0])
        return std::nullopt;
    // Built once, on the first request for this name, and copied out on each call; initialisation
    // of a function-local static is thread-safe.
    static const nlohmann::json defined = [] {
        auto made = base::toolDefinition(toolNames[0], kDescription,
        {
            { "prompt", "string", "Description of the song \u2014 style, mood, instrumentation, tempo. e.g. 'lo-fi hip-hop beat, mellow jazz piano, soft drums, late-night vibe'.", true },
            { "lyrics", "string", "Optional lyrics. ACE-Step uses these directly; Suno may incorporate them as creative direction. Omit or pass an empty string for an instrumental track." },
            { "instrumental", "boolean", "When true, ask for an instrumental track (no vocals). Default false." },
            { "title", "string", "Optional short title used for the saved filename." },
            { "seconds", "number", "Approximate track length in seconds (ACE-Step only \u2014 Suno chooses its own length). Default 30. Range 10-240." },
        });
        // The parameter rows above have no place for a numeric range, so it is written into the
        // finished schema.
        auto& seconds = made["parameters"]["properties"]["seconds"];
        seconds["minimum"] = kMinSeconds;
        seconds["maximum"] = kMaxSeconds;
        return made;
    }();
    return defined;
}

// Out-of-range requests are pulled to the nearest limit and not rejected: 5 becomes 10 and 300
// becomes 240. A string such as "45" is not a number and gives the default of 30.
double MusicTools::clampedSeconds(const nlohmann::json& args)
{
    double seconds = kDefaultSeconds;
    if (const auto* value = args.is_object() ? json::find(args, "seconds") : nullptr; value && value->is_number())
        seconds = value->get<double>();
    // Must come before the clamp. Comparisons with NaN are false, so std::min(240, NaN) returns
    // 240 and a meaningless value would turn into the longest track.
    if (std::isnan(seconds))
        seconds = kDefaultSeconds;
    return std::max(kMinSeconds, std::min(kMaxSeconds, seconds));
}

std::string MusicTools::execute(std::string_view name, const nlohmann::json& args) const
{
    if (name == toolNames[0])
        return generate(args);
    return errorJSON("unknown music tool: " + std::string(name));
}

std::string MusicTools::generate(const nlohmann::json& args) const
{
    const auto prompt = trimmedText(args, "prompt");
    const auto lyrics = trimmedText(args, "lyrics");
    // Only a real JSON true counts; the string "true" or the number 1 leaves vocals on.
    const auto* instrumentalValue = args.is_object() ? json::find(args, "instrumental") : nullptr;
    const bool instrumental = instrumentalValue && instrumentalValue->is_boolean() && instrumentalValue->get<bool>();
    const auto title = optionalTrimmedText(args, "title");
    const auto seconds = clampedSeconds(args);
    if (prompt.empty())
        return errorJSON("prompt must be a non-empty string");

    // With a key, Suno was asked: when the local backend cannot stand in,
    // its refusal is the cause, not a missing key.
    std::string cloudFailure;
    // Resolved afresh on every call, so a key added or removed while the program runs takes effect
    // with the next song.
    auto key = m_deps.keyResolver ? m_deps.keyResolver() : std::nullopt;
    if (key && !key->empty() && m_deps.suno) {
        // No stop token is passed, so this blocks through creation, polling and download until the
        // engine succeeds or gives up.
        auto song = m_deps.suno->generate(prompt, *key, instrumental, title);
        if (song)
            return deliverCloud(*song);
        // The engine's message is a sentence of its own: its stop ends this one.
        std::string_view said = song.error().message;
        if (said.ends_with('.'))
            said.remove_suffix(1);
        // For example, "Suno API error (HTTP 500)." becomes "Suno could not make the song: Suno
        // API error (HTTP 500). ", with the closing space ready for the next sentence.
        cloudFailure = "Suno could not make the song: " + std::string(said) + ". ";
        std::lock_guard lock(m_mutex);
        m_lastSunoError = song.error().message;
    }
    // An empty cloudFailure means the cloud was not asked, and only then is the missing key given
    // as the reason.
    const std::string noBackend = cloudFailure.empty() ? std::string(kNoBackend) : "No music backend could make the song. " + cloudFailure;

    if (!m_deps.aceStep || m_deps.outputDir.empty())
        return errorJSON(noBackend + std::string(kNotConfigured));
    // The backend's generate does not probe the server, so this check is what tells "not running"
    // apart from "ran and failed".
    if (!m_deps.aceStep->checkComfyUI())
        return errorJSON(noBackend + std::string(kNotReachable));
    // An instrumental request drops the lyrics even if the model sent some, since empty lyrics are
    // how this backend is asked for a track without vocals.
    auto mp3 = m_deps.aceStep->generate(prompt, instrumental ? std::string() : lyrics, seconds, kSteps, kCfg);
    // Here a backend was available and failed, so the "no backend" sentence is left out; the
    // cloud's failure, if there was one, still comes first.
    if (!mp3)
        return errorJSON(cloudFailure + std::string(kLocalFailed));
    return deliverLocal(*mp3, title, prompt, seconds);
}

void MusicTools::show(const std::string& title, const std::string& page, const std::optional<std::string>& attachment) const
{
    if (m_deps.deliver)
        m_deps.deliver(title, page, attachment, std::string(kMediaType));
}

std::string MusicTools::deliverCloud(const MusicGenSuccess& song) const
{
    // The engine's result has a path but no audio, so the file is read back for the page. If it
    // cannot be read, no page is shown, yet the answer still reports the saved song.
    if (auto mp3 = base::readRegularFile(song.filePath))
        show(song.title, musiccanvas::build(*mp3, song.title, song.prompt, "Suno", song.durationSeconds), song.filePath);
    // Every field is present whatever is known: a missing link is written as "" and a missing
    // length as 0.
    return answerText({ { "ok", true }, { "backend", "suno" }, { "title", song.title }, { "prompt", song.prompt }, { "filePath", song.filePath },
        { "downloadURL", song.downloadURL.value_or("") }, { "durationSeconds", secondsValue(song.durationSeconds.value_or(0)) },
        { "fileSizeBytes", song.fileSizeBytes } });
}

std::string MusicTools::deliverLocal(const std::string& mp3, const std::optional<std::string>& title, const std::string& prompt, double seconds) const
{
    auto stem = title && !title->empty() ? songFileStem(*title) : std::string();
    if (stem.empty())
        stem = "acestep_track";
    // A failed save does not lose the song, because the page is built from the bytes in memory. It
    // is then shown without an attachment and the answer has an empty filePath.
    auto saved = saveSong(m_deps.outputDir, stem, mp3);
    std::optional<std::string> path;
    if (saved)
        path = *saved;
    const auto shownTitle = title.value_or(std::string(kDefaultLocalTitle));
    show(shownTitle, musiccanvas::build(mp3, shownTitle, prompt, "ACE-Step (local)", seconds), path);
    // The duration given is the clamped length that was requested, not one measured from the MP3.
    return answerText({ { "ok", true }, { "backend", "acestep" }, { "title", shownTitle }, { "prompt", prompt }, { "filePath", path.value_or("") },
        { "downloadURL", "" }, { "durationSeconds", secondsValue(seconds) }, { "fileSizeBytes", static_cast<std::int64_t>(mp3.size()) } });
}

} // namespace kiv::musicgen
