/*
 * Offers video generation as a tool: definition describes it, execute runs it and answers with a
 * JSON string for success and failure alike. A run blocks through the engine's submit, poll and
 * download in turn, and the canvas is updated through the write dependency before the first of
 * them and at the end. A missing prompt is answered with JSON alone; from then on each failure
 * goes through fail, which also shows an error page.
 */
#include "KivVideoGen/RunwayTools.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"
#include "KivBase/Uuid.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"
#include "KivVideoGen/RunwayCanvasHTML.h"

#include <fmt/format.h>

#include <chrono>

namespace kiv::videogen {

namespace {

constexpr std::size_t kTitleFromPromptCharacters = 40;
constexpr std::int64_t kListedWidth = 1280;
constexpr std::int64_t kListedHeight = 720;
constexpr std::string_view kMediaType = "video/mp4";

constexpr std::string_view kDescription
    = "Generate a video from a text prompt using Runway Gen-4.5. The video (10 seconds, 1280\u00d7720) is saved to the user's designated "
      "video folder and opened in Canvas for immediate playback. Use when the user asks for video generation, animation, or a moving "
      "image from a description. A live progress indicator appears in Canvas while the video is generating \u2014 do NOT tell the user "
      "to wait or check back; the canvas updates automatically.";

// Encoding can fail, for instance on text that is not valid UTF-8. The fixed literal then stands
// in, so the caller still receives parseable JSON with "ok" false.
std::string answerText(const nlohmann::ordered_json& answer)
{
    auto written = json::slashEscapedDump(answer);
    return written ? *written : std::string(R"({"ok":false,"error":"json encoding failed"})");
}

std::string errorJSON(std::string_view message)
{
    nlohmann::ordered_json answer;
    answer["error"] = message;
    answer["ok"] = false;
    return answerText(answer);
}

// "file://" and the path, each segment percent-encoded.
std::string fileURL(const std::string& path)
{
    std::string url = "file://";
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        url += text::percentEncodedSegment(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        url += '/';
        rest.remove_prefix(slash + 1);
    }
    return url;
}

} // namespace

namespace {

// The clip lengths the model makes, as the schema declares them.
nlohmann::json withListedDurations(nlohmann::json definition)
{
    // Added afterwards because the parameter rows passed to base::toolDefinition hold only a name,
    // type, description and required mark.
    definition["parameters"]["properties"]["duration"]["enum"] = { 5, 10 };
    return definition;
}

} // namespace

RunwayTools::RunwayTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

std::optional<nlohmann::json> RunwayTools::definition(std::string_view name)
{
    if (name != toolNames[0])
        return std::nullopt;
    // Built on the first matching call and kept; callers receive a copy they may change.
    static const nlohmann::json defined = withListedDurations(base::toolDefinition(toolNames[0], kDescription,
        {
            { "prompt", "string", "Text description of the video to generate. Be specific about motion, scene, style, and lighting.", true },
            { "title", "string", "Optional short title used for the saved filename. Omit to auto-generate from the prompt." },
            { "duration", "integer", "Duration in seconds. Default 10. Runway Gen-4.5 supports 5 or 10." },
            { "ratio", "string", "Aspect ratio. Default '1280:720' (16:9 landscape). Other options: '720:1280' (portrait), '1024:1024' (square)." },
        }));
    return defined;
}

// Drops double quotes and turns slashes and colons into hyphens: Cats: "day/night" becomes Cats-
// day-night. Working byte by byte is sound for UTF-8, as these ASCII values never occur inside a
// multi-byte character.
std::string RunwayTools::displayTitle(std::string_view title)
{
    std::string shown;
    shown.reserve(title.size());
    for (char c : title) {
        if (c == '"')
            continue;
        shown += (c == '/' || c == ':') ? '-' : c;
    }
    return shown;
}

std::string RunwayTools::execute(std::string_view name, const nlohmann::json& args) const
{
    if (name == toolNames[0])
        return generate(args);
    return errorJSON("unknown runway tool: " + std::string(name));
}

// Without a write dependency nothing is shown and the tool still runs, with its JSON answer as the
// only result.
void RunwayTools::show(const std::string& title, const std::string& content, const std::optional<std::string>& attachment,
    const std::optional<std::string>& mediaType, const std::optional<imagegen::CreationItem>& listed) const
{
    if (m_deps.write)
        m_deps.write(title, content, attachment, mediaType, listed);
}

// Reports one failure twice: as a page for the user and as JSON for the caller, both with the same
// message.
std::string RunwayTools::fail(const std::string& title, const std::string& prompt, const std::string& message) const
{
    show("Video generation failed", runwaycanvas::error(title, prompt, message));
    return errorJSON(message);
}

std::string RunwayTools::generate(const nlohmann::json& args) const
{
    // findString is given args only once they are known to be an object. The later lookups need no
    // such test, because a non-empty prompt can only have come from an object.
    const auto* promptValue = args.is_object() ? json::findString(args, "prompt") : nullptr;
    const auto prompt = promptValue ? text::trimmedWhitespace(*promptValue) : std::string();
    if (prompt.empty())
        return errorJSON("prompt must be a non-empty string");
    const auto* titleValue = json::findString(args, "title");
    const auto title = titleValue ? text::trimmedWhitespace(*titleValue) : text::characterPrefix(prompt, kTitleFromPromptCharacters);
    const auto duration = json::integerIfPresent(args, "duration").value_or(RunwayEngine::defaultDuration);
    const auto* ratioValue = json::findString(args, "ratio");
    const auto ratio = ratioValue ? *ratioValue : std::string(RunwayEngine::defaultRatio);

    // An absent engine is reported in the same words as an absent or empty key.
    auto key = m_deps.keyResolver ? m_deps.keyResolver() : std::nullopt;
    if (!key || key->empty() || !m_deps.engine)
        return fail(title, prompt, std::string(runwayerror::missingKey));
    if (m_deps.outputDir.empty())
        return fail(title, prompt, "Runway output directory not configured.");

    // Shown before submit because the calls below block, polling alone for about five minutes at
    // worst.
    show("Generating video\u2026", runwaycanvas::placeholder(title, prompt));
    auto taskID = m_deps.engine->submit(prompt, RunwayEngine::defaultModel, duration, ratio, *key);
    if (!taskID)
        return fail(title, prompt, taskID.error().message);
    // No stop token is passed, so the wait ends only with a result, a failure or the engine's
    // timeout.
    auto result = m_deps.engine->poll(*taskID, *key);
    if (!result)
        return fail(title, prompt, result.error().message);

    const auto shownTitle = displayTitle(title);
    // Made when the first video arrives: a brain that never makes one leaves
    // the user's video folder alone.
    if (auto folder = base::createDirectories(m_deps.outputDir); !folder)
        return fail(title, prompt, "Download failed: " + folder.error().message);
    // Whole seconds name the file, so two videos finished in the same second ask for the same
    // name. The engine then adds "-2" to the later one, which is why everything below uses the
    // path in *saved and not the one requested here.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto saved = m_deps.engine->download(result->videoURL, fmt::format("{}/kiv-video-{}.mp4", m_deps.outputDir, seconds));
    if (!saved)
        return fail(title, prompt, "Download failed: " + saved.error().message);

    // The entry is filled only after the file is in place, so a failed run is never listed.
    imagegen::CreationItem item;
    item.id = Uuid::random().text();
    item.title = shownTitle;
    item.filePath = *saved;
    item.width = kListedWidth;
    item.height = kListedHeight;
    item.backend = "Runway";
    item.model = std::string(RunwayEngine::defaultModel);
    item.createdAt = std::chrono::system_clock::now();
    item.mediaType = std::string(kMediaType);
    item.prompt = prompt;
    item.durationSeconds = static_cast<double>(duration);
    // The page's content is the file's URL, while the attachment is the plain path, without
    // percent-encoding.
    show(shownTitle, fileURL(*saved), *saved, std::string(kMediaType), item);

    // An ordered_json keeps keys in the order they are assigned, so the assignments below, which
    // are alphabetical, fix the order in the answer.
    nlohmann::ordered_json answer;
    answer["backend"] = "runway";
    answer["durationSeconds"] = duration;
    answer["filePath"] = *saved;
    answer["model"] = RunwayEngine::defaultModel;
    answer["ok"] = true;
    answer["prompt"] = prompt;
    answer["taskID"] = result->taskID;
    answer["title"] = shownTitle;
    return answerText(answer);
}

} // namespace kiv::videogen
