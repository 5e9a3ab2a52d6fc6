/*
 * Implements the canvas tools that a model calls by name: their JSON definitions, and the checks,
 * store calls and answers behind them. execute() picks the handler, which checks its arguments
 * before it touches the store. Handlers that change what is kept run through changeOnDisk on the
 * main queue and then ask whether the writes were kept, so a failed save is reported although the
 * change is already shown. Reading, feeding a stream and cancelling one use the main queue
 * directly and ask nothing about the disk. Answers are plain text or JSON.
 */
#include "KivCanvas/CanvasTools.h"

#include "KivBase/Ascii.h"
#include "KivBase/Environment.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"
#include "KivBase/UserDirectories.h"
#include "KivCanvas/CanvasStore.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <future>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::canvas {

namespace {

using Args = nlohmann::json::object_t;

constexpr std::string_view titleDescription = "Short human-readable title shown above the canvas.";
// Lower case and without the dot, as extensionOf returns them. The same names are written out in
// the tool's parameter description and in the error text of execShowVideo, so all three change
// together.
constexpr std::array<std::string_view, 6> videoExtensions { "avi", "m4v", "mkv", "mov", "mp4", "webm" };

using Parameter = base::ToolParameter;

nlohmann::json makeDefinition(std::string_view name, std::string_view description, std::initializer_list<Parameter> parameters)
{
    return base::toolDefinition(name, description, std::vector<Parameter>(parameters));
}

// Names given here are what toolNames() and definition() serve, while execute() compares against
// its own literals; a tool added or renamed in one place needs the same change in the other.
std::vector<nlohmann::json> buildDefinitions()
{
    const std::string videoFolder = "the Kiv folder of your Videos folder";
    std::vector<nlohmann::json> definitions;
    definitions.push_back(makeDefinition("canvas_write",
        "Display a finished visual artifact on the user's Canvas. Accepts HTML, SVG, or plain text. Use this whenever you have produced "
        "something the user should see (a generated SVG illustration, an HTML mockup, a rendered diagram, a styled text card). The canvas "
        "surface auto-detects HTML/SVG and renders accordingly.",
        { { "title", "string", titleDescription, true }, { "content", "string", "The artifact body. HTML, SVG markup, or plain text.", true },
            { "append", "boolean", "If true, append to the current canvas content instead of replacing it. Defaults to false.", false } }));
    auto stage = makeDefinition("canvas_write_stage",
        "Show an in-progress version of a multi-stage visual. Stage 1 = structure, 2 = color & surface, 3 = detail, 4 = polish. Use this "
        "for iterative creative briefs where the user benefits from watching the work develop. Each call replaces the current canvas "
        "content with the new stage.",
        { { "title", "string", titleDescription, true },
            { "content", "string", "The stage's artifact body. HTML, SVG markup, or plain text.", true },
            { "stage", "integer", "Stage number, 1 through 4 (structure / color / detail / polish).", true } });
    // The range is written into the finished schema here. execWriteStage checks the same 1 to 4
    // itself, since a schema alone does not stop a caller from sending 7.
    auto& stageNumber = stage["parameters"]["properties"]["stage"];
    stageNumber["minimum"] = 1;
    stageNumber["maximum"] = 4;
    definitions.push_back(std::move(stage));
    definitions.push_back(makeDefinition("canvas_clear",
        "Clear the canvas. Use before starting a new composition so prior content doesn't bleed into the new piece. Does not affect the "
        "canvas history sidebar.",
        {}));
    definitions.push_back(makeDefinition("canvas_read",
        "Read the current canvas artifact's source so you can reason about it before iterating. Returns JSON: { title, content, "
        "contentLength, truncated, isPresented, looksLikeHTML, looksLikeSVG, currentStage, currentStageName }. The visual preview is "
        "auto-injected separately; use this when you need the actual SVG/HTML source to plan a subtle modification via canvas_modify.",
        {}));
    definitions.push_back(makeDefinition("canvas_modify",
        "Apply a MINIMAL-DIFF edit to the artifact already on the canvas. Use canvas_read first to inspect the source, then call this with "
        "the FULL new content and a `changeNote` saying what you actually changed. CONTRACT: change only what your changeNote describes. "
        "Preserve every other element, attribute, id, and ordering. Do NOT regenerate from scratch — that's what canvas_write is for. "
        "Returns JSON with version, parentVersion, changedChars (chars different vs previous), totalChars, sameAsBefore, oversizedDelta "
        "(true when more than 30% of chars changed — usually means you re-wrote it instead of editing).",
        { { "content", "string",
              "The full new artifact body — same shape (HTML/SVG/text) as before, but with your minimal edit applied.", true },
            { "changeNote", "string",
                "One sentence saying what you changed. Example: 'Changed sun fill from gold to coral.' This is the contract — your edit "
                "must match this note.",
                true } }));
    definitions.push_back(makeDefinition("canvas_show_video",
        fmt::format("Open a video file in the canvas as a scrubbable preview so the user can review it and decide on iteration. Use this "
                    "whenever you've finished rendering / exporting a video and want the user to see the result. The canvas does NOT "
                    "upload the video — it loads the file by URL into a local player, so the bytes never leave the device. CONTRACT: "
                    "the file MUST already exist on disk (use ffmpeg / your video tool to write it first); pass a local file path or "
                    "file:// URL. If `persist=true` (default) the tool copies the file into {} so it isn't lost when the temp "
                    "directory is cleaned, and the canvas opens the persisted copy. Returns JSON with the resolved URL and file size.",
            videoFolder),
        { { "title", "string", "Short human-readable title shown above the video.", true },
            { "path", "string",
                "Absolute file path or file:// URL of an existing video file. Supported extensions: mp4, mov, m4v, webm, mkv, avi.", true },
            { "persist", "boolean",
                fmt::format("If true (default), copy the file into {} before showing it so it survives temp-dir cleanup. If false, "
                            "load the file from where it already lives.",
                    videoFolder),
                false } }));
    definitions.push_back(makeDefinition("canvas_stream_svg_start",
        "Begin streaming an SVG live to the canvas. Use this when you want the user to watch the artwork build up element-by-element "
        "instead of seeing only the finished piece. The canvas opens with a transparent wrapper and your initial fragment is rendered "
        "immediately. Follow with one or more `canvas_stream_svg_feed` calls to push updated SVG markup as you generate it, then "
        "`canvas_stream_svg_finish` (or `canvas_stream_svg_cancel`) to end the stream.",
        { { "title", "string", titleDescription, true },
            { "fragment", "string",
                "Initial SVG fragment, e.g. `<svg viewBox='0 0 200 200'><circle cx='100' cy='100' r='50'/></svg>`. Subsequent feed "
                "calls supply the FULL replacement SVG — the view layer swaps innerHTML in place without reloading the page.",
                true } }));
    definitions.push_back(makeDefinition("canvas_stream_svg_feed",
        "Push an updated SVG snapshot during a stream that was opened with `canvas_stream_svg_start`. Each call REPLACES the inner SVG; "
        "the view layer diff-injects via JS so the swap is cheap and stops short of a full reload. Call this as often as you have new "
        "geometry to show.",
        { { "fragment", "string", "The current full SVG markup to render. Replaces what's currently visible.", true } }));
    definitions.push_back(makeDefinition("canvas_stream_svg_finish",
        "Finalize a streaming SVG render. Replaces the streaming wrapper with your final canonical content and saves a snapshot to "
        "history (and disk). Use this when the artwork is complete and you want it preserved for iteration via canvas_modify.",
        { { "title", "string", "Final title for the canvas entry.", true },
            { "content", "string",
                "Final canonical artifact body — typically the same SVG you last fed, optionally wrapped in HTML. Will be the value "
                "canvas_read returns from now on.",
                true } }));
    definitions.push_back(makeDefinition("canvas_stream_svg_cancel",
        "Abandon an in-progress streaming SVG without saving. Use when you've decided to throw the work away — clears the canvas and "
        "ends the stream.",
        {}));
    return definitions;
}

const std::vector<nlohmann::json>& definitions()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // C++ runs this initialization once even when several threads arrive together.
    static const std::vector<nlohmann::json> built = buildDefinitions();
    return built;
}

// A value that is not a boolean, such as the text "true", counts as absent, so the caller's
// default applies.
std::optional<bool> flag(const Args& args, const char* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->second.is_boolean())
        return std::nullopt;
    return found->second.get<bool>();
}

// A stage given as an integer, or a floating-point number truncated toward
// zero; a number beyond the 64-bit range counts as no number.
std::optional<std::int64_t> stageNumber(const Args& args)
{
    auto found = args.find("stage");
    if (found == args.end())
        return std::nullopt;
    const auto& value = found->second;
    // An unsigned value above INT64_MAX becomes INT64_MAX instead of wrapping to a negative
    // number; the range check in execWriteStage then refuses it.
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX) ? std::optional<std::int64_t> { INT64_MAX }
                                                                                                     : value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = std::trunc(value.get<double>());
        // The bounds lie just inside the 64-bit range, because casting a double from outside it is
        // undefined. 2.9 gives 2, -0.5 gives 0, and infinity or NaN gives nothing.
        if (!std::isfinite(number) || number >= 9.2e18 || number <= -9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::string cutTitle(const std::string& title)
{
    // A character takes at least one byte, so a title within the limit in bytes needs no character
    // count.
    return title.size() <= CanvasTools::maxTitleCharacters ? title : text::characterPrefix(title, CanvasTools::maxTitleCharacters);
}

std::string tooLarge(std::string_view tool, std::string_view what)
{
    return fmt::format("{}: {} exceeds {} bytes.", tool, what, CanvasTools::maxArgumentBytes);
}

// A model-chosen name as it may appear in an answer: bounded, valid UTF-8,
// control characters escaped.
std::string escapedName(std::string_view name)
{
    constexpr std::size_t shown = 100;
    // The repair to valid UTF-8 comes first, as dump() throws on invalid bytes.
    std::string bounded = text::characterPrefix(text::validUtf8(name), shown);
    std::string quoted = nlohmann::json(bounded).dump();
    // Drops the quotes that dump() puts around the text. A line break in the name comes out as a
    // backslash and an n, so the answer stays on one line.
    return quoted.substr(1, quoted.size() - 2);
}

bool looksLikeSVG(std::string_view content)
{
    std::string lower = text::lowercased(text::trimmedWhitespace(content));
    // Content that opens with "<svg" counts in any form; further inside, the tag counts when a
    // space follows its name, as it does before an attribute.
    return lower.starts_with("<svg") || lower.find("<svg ") != std::string::npos;
}

// The file-system path of a "file://" URL with an empty or "localhost" host;
// nothing for any other form.
std::optional<std::string> pathOfFileURL(std::string_view url)
{
    std::string_view rest = url.substr(7);
    // The prefix tested has ten characters but nine are removed, which keeps the slash:
    // "localhost/tmp/a.mp4" becomes "/tmp/a.mp4". Another host leaves no leading slash and is
    // refused below.
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(9);
    if (!rest.starts_with('/'))
        return std::nullopt;
    // The query and fragment are cut before decoding, so an escaped "%23" or "%3F" remains part of
    // the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        // Both hex digits must be there: "%4" at the end is refused. "%20" gives 2 * 16 + 0 = 32,
        // a space.
        if (i + 2 >= rest.size())
            return std::nullopt;
        int high = base::hexDigitValue(rest[i + 1]);
        int low = base::hexDigitValue(rest[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // "%00" would decode to a NUL, at which the C file calls would end the path early.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::string fileURL(std::string_view path)
{
    std::string url = "file://";
    // The unsigned type matters: isalnum is undefined for negative values, which UTF-8 bytes above
    // 0x7F would be in a signed char. Each byte that is not plain is escaped on its own, so "a
    // b.mp4" becomes "a%20b.mp4", which pathOfFileURL reverses.
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            url.push_back(static_cast<char>(c));
        else
            url.append(fmt::format("%{:02X}", c));
    }
    return url;
}

std::string extensionOf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // Gives "mp4" for "Clip.MP4". The empty case is kept apart because substr(1) on an empty
    // string throws.
    return text::asciiLowercased(ext.empty() ? ext : ext.substr(1));
}

// A regular file of at most the video limit, reached by a name that is not
// itself a link; its resolved path.
std::optional<std::string> resolvedVideoFile(const std::string& path, bool& exists)
{
    struct stat link {};
    // lstat looks at the link itself, so a link whose target is gone still counts as existing and
    // gets the second of the caller's two errors.
    exists = ::lstat(path.c_str(), &link) == 0;
    if (!exists || S_ISLNK(link.st_mode))
        return std::nullopt;
    // Links in the folders above the file are accepted and resolved here. realpath allocates its
    // result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    struct stat file {};
    if (!resolved || ::stat(resolved.get(), &file) != 0 || !S_ISREG(file.st_mode) || std::uintmax_t(file.st_size) > CanvasTools::maxVideoBytes)
        return std::nullopt;
    return std::string(resolved.get());
}

// Copies `source` to a new file at `destination` (or "-2", "-3"... before the
// extension when taken); never replaces what is there. The copy's path, or
// nothing when it failed.
std::optional<std::string> copyToNewFile(const std::string& source, const std::filesystem::path& destination)
{
    // The input is opened once, and reading starts after a target was created, so names already
    // taken use up none of its bytes.
    base::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        return std::nullopt;
    constexpr int attempts = 100;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto target = destination;
        // From the second attempt on, "a.mp4" becomes "a-2.mp4", up to "a-100.mp4"; after that the
        // copy fails.
        if (attempt > 1)
            target.replace_filename(fmt::format("{}-{}{}", destination.stem().string(), attempt, destination.extension().string()));
        // O_EXCL makes the check for an existing name and the creation a single step, so a file
        // that appears meanwhile is not overwritten. EEXIST alone moves on to the next name;
        // another error, such as a missing folder, ends the copy at once.
        base::FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!output.valid()) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        std::array<char, 1 << 16> buffer {};
        bool copied = true;
        while (true) {
            ssize_t read = ::read(input.get(), buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file and a success; a negative count is a read error.
            if (read <= 0) {
                copied = read == 0;
                break;
            }
            // A write may take fewer bytes than asked: of 65536 read, 40000 written leaves 25536
            // for the next round, starting at offset 40000.
            for (ssize_t written = 0; written < read && copied;) {
                ssize_t wrote = ::write(output.get(), buffer.data() + written, std::size_t(read - written));
                if (wrote < 0 && errno == EINTR)
                    continue;
                // Zero or an error ends both loops; max() keeps a result of -1 from moving the
                // offset back.
                copied = wrote > 0;
                written += std::max<ssize_t>(wrote, 0);
            }
            if (!copied)
                break;
        }
        // The half-written target is removed, so that a failed copy does not leave a broken video
        // behind.
        if (!copied) {
            ::unlink(target.c_str());
            return std::nullopt;
        }
        return target.string();
    }
    return std::nullopt;
}

std::string copyStamp(time::TimePoint now)
{
    std::string stamp = time::iso8601(now, time::Precision::seconds);
    // Colons are replaced to make the stamp fit for file names: 03:04:05 becomes 03-04-05.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

} // namespace

std::string defaultVideoFolder()
{
    return (std::filesystem::path(base::userVideosDirectory(base::homeDirectory(), base::xdgConfigHome())) / "Kiv").string();
}

// Compares position by position and adds the difference in length, which takes linear time and is
// never below the true edit distance. "abc" to "abd" gives 1, but "abc" to "xabc" gives 3 + 1 = 4,
// although one insertion would do.
std::size_t levenshteinUpperBound(std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    auto first = text::normalizedCharacters(a);
    auto second = text::normalizedCharacters(b);
    std::size_t shorter = std::min(first.size(), second.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shorter; ++i)
        differing += first[i] != second[i] ? 1 : 0;
    return differing + std::max(first.size(), second.size()) - shorter;
}

// The handlers use the store and the main queue without a check, so the options must carry both.
// The notification center may be null, and the video folder and clock functions get defaults here.
CanvasTools::CanvasTools(Options options)
    : m_options(std::move(options))
{
    if (!m_options.videoFolder)
        m_options.videoFolder = defaultVideoFolder;
    if (!m_options.now)
        m_options.now = [] { return time::Clock::now(); };
}

const std::vector<std::string>& CanvasTools::toolNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& definition : definitions())
            list.push_back(definition.at("name").get<std::string>());
        return list;
    }();
    return names;
}

std::optional<nlohmann::json> CanvasTools::definition(std::string_view name)
{
    for (const auto& definition : definitions()) {
        if (definition.at("name").get_ref<const std::string&>() == name)
            return definition;
    }
    return std::nullopt;
}

Expected<std::string> CanvasTools::execute(const std::string& toolName, const Args& args) const
{
    if (toolName == "canvas_write")
        return execWrite(args);
    if (toolName == "canvas_write_stage")
        return execWriteStage(args);
    if (toolName == "canvas_clear")
        return execClear();
    if (toolName == "canvas_read")
        return execRead();
    if (toolName == "canvas_modify")
        return execModify(args);
    if (toolName == "canvas_show_video")
        return execShowVideo(args);
    if (toolName == "canvas_stream_svg_start")
        return execStreamStart(args);
    if (toolName == "canvas_stream_svg_feed")
        return execStreamFeed(args);
    if (toolName == "canvas_stream_svg_finish")
        return execStreamFinish(args);
    if (toolName == "canvas_stream_svg_cancel")
        return execStreamCancel();
    return fail(fmt::format("Unknown canvas tool: {}", escapedName(toolName)));
}

// Runs the change on the main queue, waits for it, and hands back the disk writes that writesOf
// reports. Handlers pass lambdas that capture their locals by reference, which works because this
// returns after the change has run. Asking kept() is left to the handler, outside the main-queue
// task.
DiskWrites CanvasTools::changeOnDisk(const std::function<void()>& change) const
{
    return m_options.mainQueue->runAndWait([&] { return m_options.store->writesOf(change); });
}

// Posts the shown text to the notification center under a label: "path" is a title or a fixed name
// like "canvas-modify", not a file. Handlers call it within their main-queue task, right after the
// store change.
void CanvasTools::feedForgeStorm(const std::string& path, const std::string& content) const
{
    if (content.empty() || !m_options.center)
        return;
    m_options.center->post(std::string(forgeFileWrote), { { "path", path }, { "content", content }, { "source", "canvas" } });
}

Expected<std::string> CanvasTools::execWrite(const Args& args) const
{
    auto title = json::stringIfPresent(args, "title");
    if (!title || title->empty())
        return fail("canvas_write requires `title`.");
    auto content = json::stringIfPresent(args, "content");
    if (!content || content->empty())
        return fail("canvas_write requires non-empty `content`.");
    // This limits the argument alone; for an append, the store measures the joined text itself.
    if (content->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_write", "content"));
    bool append = flag(args, "append").value_or(false);
    std::string shownTitle = cutTitle(*title);
    auto writes = changeOnDisk([&] {
        m_options.store->write(shownTitle, *content, append ? WriteMode::append : WriteMode::replace);
        feedForgeStorm(shownTitle, *content);
    });
    // Acknowledged once on disk: a program ended right after keeps it.
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_write: \"" + shownTitle + "\" is shown, but it was not saved: " + kept.error().message);
    return fmt::format("OK — {} canvas: \"{}\" ({} chars).", append ? "appended to" : "displayed on", shownTitle, text::characterCount(*content));
}

Expected<std::string> CanvasTools::execWriteStage(const Args& args) const
{
    auto title = json::stringIfPresent(args, "title");
    if (!title || title->empty())
        return fail("canvas_write_stage requires `title`.");
    auto content = json::stringIfPresent(args, "content");
    if (!content || content->empty())
        return fail("canvas_write_stage requires non-empty `content`.");
    if (content->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_write_stage", "content"));
    auto stage = stageNumber(args);
    if (!stage)
        return fail("canvas_write_stage requires integer `stage` (1-4).");
    // A missing or unusable number and a number out of range get separate errors, and this one
    // names the value. 4.7 passes, because stageNumber has already cut it to 4.
    if (*stage < 1 || *stage > 4)
        return fail(fmt::format("canvas_write_stage `stage` must be 1, 2, 3, or 4 (got {}).", *stage));
    std::string shownTitle = cutTitle(*title);
    auto writes = changeOnDisk([&] {
        m_options.store->writeStage(shownTitle, *content, *stage);
        feedForgeStorm(shownTitle, *content);
    });
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_write_stage: \"" + shownTitle + "\" is shown, but it was not saved: " + kept.error().message);
    return fmt::format("OK — canvas updated to stage {} ({}): \"{}\".", *stage, CanvasStore::stageName(*stage), shownTitle);
}

Expected<std::string> CanvasTools::execClear() const
{
    // Fields are set directly and not through write(), so clearing takes no snapshot and posts no
    // write notification. The stage run and the SVG stream end in the same task, so a later feed
    // finds no open stream.
    auto writes = changeOnDisk([&] {
        auto& store = *m_options.store;
        store.content.set("");
        store.title.set("Untitled");
        store.isPresented.set(false);
        store.resetCreativeProcess();
        store.clearInlineSVGStream();
    });
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_clear: the canvas is cleared, but the change was not saved: " + kept.error().message);
    return "OK — canvas cleared.";
}

Expected<std::string> CanvasTools::execRead() const
{
    struct Snapshot {
        std::string title;
        std::string fullContent;
        bool isPresented { false };
        bool looksLikeHTML { false };
        std::int64_t currentStage { 0 };
        std::string currentStageName;
    };
    // Everything is copied in one main-queue task, so title, content and stage belong together;
    // the counting and cutting below runs after that task and does not hold up the queue.
    auto snapshot = m_options.mainQueue->runAndWait([&] {
        const auto& store = *m_options.store;
        return Snapshot { store.title.get(), store.content.get(), store.isPresented.get(), store.looksLikeHTML(), store.currentStage.get(),
            store.currentStageName.get() };
    });
    std::size_t length = text::characterCount(snapshot.fullContent);
    // The limit is compared with a count of characters. contentLength reports the full count even
    // when the content is cut, and looksLikeSVG also examines the full text.
    bool truncated = length > canvasReadMaxBytes;
    std::string content = truncated
        ? text::characterPrefix(snapshot.fullContent, canvasReadMaxBytes) + text::truncationMarker(canvasReadMaxBytes, length, "characters")
        : snapshot.fullContent;
    nlohmann::json answer { { "content", std::move(content) }, { "contentLength", length }, { "currentStage", snapshot.currentStage },
        { "currentStageName", snapshot.currentStageName }, { "isPresented", snapshot.isPresented },
        { "looksLikeHTML", snapshot.looksLikeHTML }, { "looksLikeSVG", looksLikeSVG(snapshot.fullContent) }, { "title", snapshot.title },
        { "truncated", truncated } };
    return kiv::json::checkedDump(answer).value_or("canvas_read: failed to serialize snapshot.");
}

Expected<std::string> CanvasTools::execModify(const Args& args) const
{
    auto content = json::stringIfPresent(args, "content");
    if (!content || content->empty())
        return fail("canvas_modify requires non-empty `content`.");
    if (content->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_modify", "content"));
    auto note = json::stringIfPresent(args, "changeNote");
    // A note made of blanks alone counts as missing.
    std::string changeNote = note ? text::trimmedWhitespace(*note) : std::string();
    if (changeNote.empty())
        return fail("canvas_modify requires `changeNote` describing what you changed.");
    struct Outcome {
        std::string previousContent;
        std::optional<CanvasModification> result;
    };
    Outcome outcome;
    auto writes = changeOnDisk([&] {
        // Braces evaluate from left to right, so the old content is copied before modify()
        // replaces it. The comparison further down depends on that order.
        outcome = { m_options.store->content.get(), m_options.store->modify(*content, changeNote) };
        if (outcome.result)
            feedForgeStorm("canvas-modify", *content);
    });
    if (!outcome.result)
        return fail("canvas_modify: no current artifact to modify. Use canvas_write to create one first.");
    if (auto kept = writes.kept(); !kept)
        return fail(fmt::format("canvas_modify: version {} is shown, but it was not saved: {}", outcome.result->version, kept.error().message));
    // With 100 characters before and 80 after, 10 of which differ, changed is 10 + 20 = 30, total
    // is 100 and the share is 0.3. The test for total > 0 guards the division.
    std::size_t changed = levenshteinUpperBound(outcome.previousContent, *content);
    std::size_t total = std::max(text::characterCount(outcome.previousContent), text::characterCount(*content));
    bool oversized = total > 0 && double(changed) / double(total) > oversizeRatio;
    nlohmann::json answer { { "changeNote", changeNote }, { "changedChars", changed }, { "oversizedDelta", oversized },
        { "parentVersion", outcome.result->parentVersion }, { "sameAsBefore", changed == 0 }, { "totalChars", total },
        { "version", outcome.result->version } };
    auto dumped = kiv::json::checkedDump(answer);
    // The change is already applied by now, so a failure to build the answer is still reported as
    // a success with its version.
    return dumped ? *dumped : fmt::format("canvas_modify: applied (v{}) but failed to serialize result.", outcome.result->version);
}

Expected<std::string> CanvasTools::execShowVideo(const Args& args) const
{
    std::string title = text::trimmedWhitespace(json::stringIfPresent(args, "title").value_or(""));
    if (title.empty())
        return fail("canvas_show_video requires non-empty `title`.");
    title = cutTitle(title);
    std::string path = text::trimmedWhitespace(json::stringIfPresent(args, "path").value_or(""));
    if (path.empty())
        return fail("canvas_show_video requires `path` (absolute path or file:// URL).");
    bool persist = flag(args, "persist").value_or(true);

    // Stays empty for a relative path such as "clip.mp4" and for URLs with another scheme, which
    // are then refused.
    std::optional<std::string> sourcePath;
    if (path.starts_with("file://"))
        sourcePath = pathOfFileURL(path);
    else if (path.starts_with('/'))
        sourcePath = path;
    if (!sourcePath)
        return fail(fmt::format("canvas_show_video: `path` must be absolute (got \"{}\").", path));
    // Judged by name before the disk is touched. Case does not matter, as extensionOf lowers it; a
    // file without an extension gives an empty text, which is not in the list.
    std::string ext = extensionOf(*sourcePath);
    if (std::find(videoExtensions.begin(), videoExtensions.end(), ext) == videoExtensions.end())
        return fail(fmt::format("canvas_show_video: unsupported video extension \"{}\". Supported: avi, m4v, mkv, mov, mp4, webm.", ext));
    bool exists = false;
    auto source = resolvedVideoFile(*sourcePath, exists);
    // Must be tested before `source`, which is also empty for a missing file; otherwise a missing
    // video would be reported as the wrong kind of file.
    if (!exists)
        return fail(fmt::format("canvas_show_video: file does not exist at \"{}\". Render the video first, then call this tool with the output path.",
            *sourcePath));
    if (!source)
        return fail(fmt::format("canvas_show_video: \"{}\" is not a regular video file of at most 8 GiB (links and special files are refused).",
            *sourcePath));

    // The original is the fallback. If the folder cannot be made or the copy fails, the video is
    // still shown from where it lies and the answer says that it was not persisted.
    std::string shown = *source;
    bool persisted = false;
    if (persist) {
        std::error_code error;
        std::filesystem::path folder = m_options.videoFolder();
        std::filesystem::create_directories(folder, error);
        if (!error) {
            // "/tmp/Clip.MP4" becomes the stamp followed by "-Clip.mp4". Two copies of it within
            // the same second get the same name here, and copyToNewFile then adds "-2".
            auto destination = folder
                / fmt::format("{}-{}.{}", copyStamp(m_options.now()), std::filesystem::path(*source).stem().string(), extensionOf(*source));
            // A source that already has exactly this path needs no copy and counts as persisted.
            if (destination.lexically_normal() == std::filesystem::path(*source).lexically_normal()) {
                persisted = true;
            } else if (auto copy = copyToNewFile(*source, destination)) {
                shown = *copy;
                persisted = true;
            }
        }
    }
    struct stat file {};
    // Measured on the file shown, be it the copy or the original; 0 stands for a size that could
    // not be read.
    std::uintmax_t size = ::stat(shown.c_str(), &file) == 0 ? std::uintmax_t(file.st_size) : 0;
    std::string url = fileURL(shown);
    // The canvas content is the URL alone; the bytes of the video do not enter the store.
    auto writes = changeOnDisk([&] { m_options.store->write(title, url, WriteMode::replace); });
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_show_video: \"" + title + "\" is shown, but it was not saved: " + kept.error().message);
    nlohmann::json answer { { "fileSize", size }, { "ok", true }, { "path", shown }, { "persisted", persisted }, { "title", title }, { "url", url } };
    return kiv::json::checkedDump(answer).value_or(fmt::format("OK — video shown on canvas: {}", shown));
}

Expected<std::string> CanvasTools::execStreamStart(const Args& args) const
{
    auto title = json::stringIfPresent(args, "title");
    if (!title || title->empty())
        return fail("canvas_stream_svg_start requires `title`.");
    auto fragment = json::stringIfPresent(args, "fragment");
    if (!fragment || fragment->empty())
        return fail("canvas_stream_svg_start requires non-empty `fragment`.");
    if (fragment->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_stream_svg_start", "fragment"));
    std::string shownTitle = cutTitle(*title);
    auto writes = changeOnDisk([&] {
        // Opening a stream while another is open replaces its title, wrapper and fragment, since
        // the store does not ask for the earlier one to be finished.
        m_options.store->streamInlineSVGStart(shownTitle, *fragment);
        feedForgeStorm(shownTitle, *fragment);
    });
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_stream_svg_start: \"" + shownTitle + "\" is shown, but it was not saved: " + kept.error().message);
    return fmt::format("OK — streaming canvas opened: \"{}\" ({} chars).", shownTitle, text::characterCount(*fragment));
}

Expected<std::string> CanvasTools::execStreamFeed(const Args& args) const
{
    auto fragment = json::stringIfPresent(args, "fragment");
    if (!fragment || fragment->empty())
        return fail("canvas_stream_svg_feed requires non-empty `fragment`.");
    if (fragment->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_stream_svg_feed", "fragment"));
    // The check and the feed share one main-queue task, so no other task on that queue can end the
    // stream between them. No disk result is asked for, as feeding a fragment takes no snapshot.
    bool streaming = m_options.mainQueue->runAndWait([&] {
        auto& store = *m_options.store;
        if (!store.isStreamingInlineSVG())
            return false;
        store.streamInlineSVG(*fragment);
        feedForgeStorm("canvas-stream.svg", *fragment);
        return true;
    });
    if (!streaming)
        return fail("canvas_stream_svg_feed: no active stream — call canvas_stream_svg_start first.");
    return fmt::format("OK — streamed {} chars.", text::characterCount(*fragment));
}

Expected<std::string> CanvasTools::execStreamFinish(const Args& args) const
{
    auto title = json::stringIfPresent(args, "title");
    if (!title || title->empty())
        return fail("canvas_stream_svg_finish requires `title`.");
    auto content = json::stringIfPresent(args, "content");
    if (!content || content->empty())
        return fail("canvas_stream_svg_finish requires non-empty `content`.");
    if (content->size() > maxArgumentBytes)
        return fail(tooLarge("canvas_stream_svg_finish", "content"));
    std::string shownTitle = cutTitle(*title);
    // Carries the lambda's finding out, because changeOnDisk returns just the writes. It is tested
    // before kept(), since without a stream nothing was changed.
    bool streaming = false;
    auto writes = changeOnDisk([&] {
        auto& store = *m_options.store;
        if (!store.isStreamingInlineSVG())
            return;
        streaming = true;
        store.finalizeInlineSVG(shownTitle, *content);
        feedForgeStorm(shownTitle, *content);
    });
    if (!streaming)
        return fail("canvas_stream_svg_finish: no active stream — call canvas_stream_svg_start first, or canvas_write to show a finished piece.");
    if (auto kept = writes.kept(); !kept)
        return fail("canvas_stream_svg_finish: \"" + shownTitle + "\" is shown, but it was not saved: " + kept.error().message);
    return fmt::format("OK — streaming finalized: \"{}\" ({} chars).", shownTitle, text::characterCount(*content));
}

Expected<std::string> CanvasTools::execStreamCancel() const
{
    // Ends the stream without a snapshot, so the history gains no entry. A second cancel finds no
    // stream and fails.
    bool streaming = m_options.mainQueue->runAndWait([&] {
        auto& store = *m_options.store;
        if (!store.isStreamingInlineSVG())
            return false;
        store.clearInlineSVGStream();
        return true;
    });
    if (!streaming)
        return fail("canvas_stream_svg_cancel: no active stream to cancel.");
    return "OK — streaming canvas cancelled.";
}

} // namespace kiv::canvas
