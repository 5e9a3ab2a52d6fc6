/*
 * Drives ffprobe and ffmpeg to split a clip into numbered PNG frames, filter a folder of frames,
 * and join frames into a clip again. `extractFrames` probes the clip first and then fills a locked
 * working folder, which lasts until `cleanup` is called. `applyPreset` and `reassemble` write into
 * a `StagedOutput` folder at the destination and move the results out after ffmpeg has succeeded.
 * Folders used that way are noted in a record file, which the constructor reads back to clear what
 * killed jobs left. `m_mutex` guards the sets of working and recorded folders and the map of held
 * locks.
 */
#include "KivArtVideo/VideoAnimationManager.h"

#include "KivBase/ConfinedPath.h"
#include "KivBase/Files.h"
#include "KivArtVideo/StagedOutput.h"
#include "KivBase/Json.h"
#include "KivProcess/Executable.h"
#include "KivText/Split.h"
#include "KivText/Substitution.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace animation_error {

std::string sourceMissing(const std::string& videoPath)
{
    return fmt::format("VideoAnimationManager: source video missing or unreadable at {}", videoPath);
}
std::string probeFailed(const std::string& reason) { return fmt::format("VideoAnimationManager: ffprobe failed \u2014 {}", reason); }
// Callers pass the cause already picked out of the error output, not the raw tail; `logFailure` is
// where the tail itself goes.
std::string extractFailed(std::int32_t exitCode, const std::string& stderrTail)
{
    return fmt::format("VideoAnimationManager: ffmpeg extract failed (exit {}) \u2014 {}", exitCode, stderrTail);
}
std::string reassembleFailed(std::int32_t exitCode, const std::string& stderrTail)
{
    return fmt::format("VideoAnimationManager: ffmpeg reassemble failed (exit {}) \u2014 {}", exitCode, stderrTail);
}
std::string audioMuxFailed(std::int32_t exitCode, const std::string& stderrTail)
{
    return fmt::format("VideoAnimationManager: audio remux failed (exit {}) \u2014 {}", exitCode, stderrTail);
}
std::string ffmpegNotFound() { return "VideoAnimationManager: ffmpeg not found on PATH (set KIV_FFMPEG_BIN to override)"; }
std::string noFramesProduced() { return "VideoAnimationManager: extract produced zero frames \u2014 check source codec"; }
std::string tooLarge(const std::string& detail)
{
    return fmt::format("VideoAnimationManager: video too long/large for stylisation \u2014 {} (at most {} frames and {} px a side)", detail,
        kMaxFrames, kMaxSide);
}

std::string destinationTaken(const std::string& folder, const std::vector<std::string>& names)
{
    // Caps the message for long clips: with seven names taken it lists five and ends in "and 2
    // more".
    constexpr std::size_t kNamed = 5;
    auto named = fmt::format("{}", fmt::join(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kNamed)), ", "));
    if (names.size() > kNamed)
        named += fmt::format(" and {} more", names.size() - kNamed);
    return fmt::format("VideoAnimationManager: {} already holds {}; nothing was written there. Choose a new or empty folder for the stylized frames",
        folder, named);
}

} // namespace animation_error

namespace {

// `framePath` and `countFrames` spell out the same naming for themselves, so a change here has to
// be made in all three.
constexpr std::string_view kFramePattern = "frame_%05d.png";
// `removeAbandonedWork` recognises leftovers by this prefix, so folders made under a changed
// prefix and those made before it would not both be found.
constexpr std::string_view kWorkingDirPrefix = "kiv_anim_";

// The whole text as a real, as a strict number reader takes it: no blank
// before or after.
std::optional<double> wholeReal(const std::string& text)
{
    // `strtod` skips leading blanks by itself, so they have to be refused here; trailing ones show
    // up below as text left unread. It also accepts words such as "inf" and "nan", which is why
    // the callers test the number they get.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// An optional sign and digits only.
std::optional<std::int64_t> wholeInteger(const std::string& text)
{
    // The digits are checked beforehand because `strtoll` would skip blanks and stop quietly at
    // the first other character: "12a" would give 12. Here "12a" and a lone "+" give nothing,
    // while "+12" gives 12.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // `strtoll` sets `errno` on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a number out of range.
    errno = 0;
    auto value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return value;
}

std::string pattern(const fs::path& folder) { return (folder / kFramePattern).string(); }

// ffmpeg's arguments after its log settings.
std::vector<std::string> ffmpegArguments(std::initializer_list<std::string> arguments)
{
    std::vector<std::string> all = kFFmpegLogArguments;
    all.insert(all.end(), arguments);
    return all;
}

// The silent intermediate's name in the staging folder, never the output's own.
std::string silentName(const std::string& outputName) { return "silent-" + outputName + ".mp4"; }

// The cause as the caller knows the files: the clip being written, silent
// or with its audio, is the output path it asked for.
std::string causeNamingOutput(const ProcessResult& result, const std::vector<fs::path>& staged, const std::string& outputPath)
{
    auto cause = failureCause(result.stderrTail);
    // The staging folder disappears when the job ends, so a message that named a path in it would
    // send the user to a file that no longer exists.
    for (const auto& path : staged)
        cause = text::replacingEvery(cause, path.string(), outputPath);
    return cause;
}

} // namespace

bool isReadableFile(const std::string& path)
{
    std::error_code error;
    // Links are followed, so a link to a readable file passes, while a folder or a pipe does not.
    // A path that cannot be examined gives false, not an exception.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

nlohmann::json VideoMetadata::toJSON() const
{
    return { { "width", width }, { "height", height }, { "fps", fps }, { "frameCount", frameCount }, { "durationSeconds", durationSeconds } };
}

// The keys must match those `toJSON` writes. All five are required, so a value lacking one gives
// nothing instead of a half-filled result.
std::optional<VideoMetadata> VideoMetadata::fromJSON(const nlohmann::json& value)
{
    auto width = json::integerIfPresent(value, "width");
    auto height = json::integerIfPresent(value, "height");
    auto fps = json::numberIfPresent(value, "fps");
    auto frameCount = json::integerIfPresent(value, "frameCount");
    auto duration = json::numberIfPresent(value, "durationSeconds");
    if (!width || !height || !fps || !frameCount || !duration)
        return std::nullopt;
    return VideoMetadata { *width, *height, *fps, *frameCount, *duration };
}

std::string decimalText(double value)
{
    // Keeps a whole number recognisable as a real: 24 becomes "24.0", while 29.97 and 1e+20
    // already carry a mark and stay as they are. Infinity and NaN are left alone, since "inf.0"
    // would be no number at all.
    auto text = fmt::format("{}", value);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Numbers are padded to at least five digits, so 7 gives `frame_00007.png`.
fs::path framePath(const fs::path& folder, std::int64_t number) { return folder / fmt::format("frame_{:05d}.png", number); }

// Zero stands for "no usable rate", and `parseFFprobeJSON` refuses it. "30000/1001" gives about
// 29.97 and "25" gives 25, while "0/0" fails the denominator test, is then not a number as a whole
// either, and so ends as 0.
double parseRationalFPS(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return 0;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes the end of the text, so "30/" takes one more turn there, finds an empty
    // piece and drops it. That leaves one piece, and the whole text "30/" is then refused as a
    // number.
    while (start <= text->size()) {
        auto slash = text->find('/', start);
        auto piece = text->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (pieces.size() == 2) {
        auto numerator = wholeReal(pieces[0]);
        auto denominator = wholeReal(pieces[1]);
        if (numerator && denominator && *denominator != 0)
            return *numerator / *denominator;
    }
    return wholeReal(*text).value_or(0);
}

Expected<VideoMetadata> parseFFprobeJSON(std::string_view output)
{
    auto parsed = json::parse(output);
    // Points into `parsed`, so it is valid only as long as that value lives and is not changed.
    const nlohmann::json* stream = nullptr;
    if (parsed && parsed->is_object()) {
        auto streams = parsed->find("streams");
        if (streams != parsed->end() && streams->is_array() && !streams->empty() && streams->front().is_object())
            stream = &streams->front();
    }
    if (!stream)
        return fail(animation_error::probeFailed("no video stream in ffprobe output"));
    auto width = json::integerIfPresent(*stream, "width");
    auto height = json::integerIfPresent(*stream, "height");
    if (!width || !height)
        return fail(animation_error::probeFailed("missing width/height"));
    double fps = parseRationalFPS(json::stringIfPresent(*stream, "r_frame_rate"));
    // Written as a negation so that NaN, which fails every comparison, is refused along with zero
    // and negative rates.
    if (!(fps > 0) || !std::isfinite(fps))
        return fail(animation_error::probeFailed("invalid r_frame_rate"));
    double duration = 0;
    // The duration is accepted as text or as a number. One that is missing or unreadable becomes
    // 0, which does no harm as long as the frames were counted.
    if (auto text = json::stringIfPresent(*stream, "duration"))
        duration = wholeReal(*text).value_or(0);
    else if (auto number = json::numberIfPresent(*stream, "duration"))
        duration = *number;
    std::optional<std::int64_t> frameCount;
    if (auto text = json::stringIfPresent(*stream, "nb_read_frames"))
        frameCount = wholeInteger(*text);
    else
        frameCount = json::integerIfPresent(*stream, "nb_read_frames");
    // Without a usable count the length is estimated: 2.5 seconds at 30000/1001 is 74.925, cut
    // down to 74. An unknown duration estimates 0 frames and is refused further down.
    if (!frameCount) {
        double estimate = duration * fps;
        // The limit is tested before the conversion, because turning a real too large for the
        // integer type into one is undefined behaviour.
        if (!std::isfinite(estimate) || estimate > static_cast<double>(kMaxFrames))
            return fail(animation_error::tooLarge(fmt::format("an estimated {} frames", decimalText(estimate))));
        frameCount = static_cast<std::int64_t>(estimate);
    }
    if (*frameCount <= 0)
        return fail(animation_error::probeFailed("frame count is zero"));
    if (*frameCount > kMaxFrames || *width > kMaxSide || *height > kMaxSide)
        return fail(animation_error::tooLarge(fmt::format("{} frames of {}x{}", *frameCount, *width, *height)));
    return VideoMetadata { *width, *height, fps, *frameCount, duration };
}

std::int64_t countFrames(const fs::path& folder)
{
    std::error_code error;
    std::int64_t count = 0;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator(); entry.increment(error)) {
        auto name = entry->path().filename().string();
        auto extension = entry->path().extension().string();
        // `tolower` is undefined for negative values, which a plain `char` can hold, hence the
        // `unsigned char` parameter. Lowering the extension lets `.PNG` count as well.
        std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.starts_with("frame_") && extension == ".png")
            ++count;
    }
    // A folder that cannot be listed gives 0, which `extractFrames` reports as no frames produced.
    return count;
}

VideoAnimationManager::VideoAnimationManager(Options options)
    : m_options(std::move(options))
{
    // Runs before this object has made a folder of its own. `flock` also conflicts between
    // separate opens within one program, so a second manager spares the folders of the first.
    removeAbandonedWork();
}

// A live job holds its folder's lock, so only what a killed or ended
// program left goes, whichever program shares the folder.
void VideoAnimationManager::removeAbandonedWork() const
{
    std::error_code error;
    for (auto entry = fs::directory_iterator(m_options.temporaryFolder, error); !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code kind;
        // The prefix keeps the sweep off other programs' files in a shared temporary folder, and a
        // link bearing the prefix is passed over.
        if (entry->path().filename().string().starts_with(kWorkingDirPrefix) && entry->is_directory(kind) && !entry->is_symlink(kind))
            removeIfAbandoned(entry->path());
    }
    // With no record file set, staging folders are neither noted nor swept; the working folders
    // above are swept regardless.
    if (m_options.stagingRecord.empty())
        return;
    auto recorded = base::readFile(m_options.stagingRecord.string());
    if (!recorded)
        return;
    // Collects the folders that must stay on record. If `/srv/a` was cleared and `/srv/b` still
    // has a live job, the new record holds `/srv/b` alone, and a later start tries it again. Lines
    // that are not absolute paths are dropped.
    std::string inUse;
    for (auto line : text::splitAtAny(*recorded, "\n", text::EmptyPieces::drop))
        if (fs::path folder(line); folder.is_absolute() && !removeAbandonedStaging(folder))
            inUse += std::string(line) + "\n";
    static_cast<void>(base::writeFileAtomically(m_options.stagingRecord.string(), inUse, 0600));
}

void VideoAnimationManager::recordStaging(const fs::path& folder)
{
    if (m_options.stagingRecord.empty())
        return;
    std::lock_guard lock(m_mutex);
    // The set keeps a folder from being written again for each job that uses it; a later call for
    // the same folder returns here.
    if (!m_recordedStaging.insert(folder).second)
        return;
    // `O_APPEND` places each line at the current end of the file, so programs sharing the record
    // do not write over one another's lines. Recording is best effort: a failure affects later
    // clearing, not the job.
    base::FileDescriptor record(::open(m_options.stagingRecord.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    auto line = folder.string() + "\n";
    if (record.valid())
        static_cast<void>(::write(record.get(), line.data(), line.size()));
}

fs::path VideoAnimationManager::defaultTemporaryFolder()
{
    // Tried in this order. An unset or empty variable, a relative path and a path that is no
    // folder are all passed over.
    for (const char* variable : { "XDG_RUNTIME_DIR", "TMPDIR" }) {
        const char* value = std::getenv(variable);
        std::error_code error;
        if (value && *value == '/' && fs::is_directory(value, error))
            return value;
    }
    return "/tmp";
}

std::string VideoAnimationManager::ffprobeBeside(const std::string& ffmpegPath)
{
    // Taking ffprobe from ffmpeg's own folder keeps the two from one installation:
    // `/opt/bin/ffmpeg` gives `/opt/bin/ffprobe`. A bare `ffmpeg` gives a bare `ffprobe`.
    return (fs::path(ffmpegPath).parent_path() / "ffprobe").string();
}

Expected<WorkingDir> VideoAnimationManager::makeWorkingDir()
{
    auto templateText = (m_options.temporaryFolder / (std::string(kWorkingDirPrefix) + "XXXXXXXX")).string();
    // `mkdtemp` writes the chosen name over the X's in place, so `templateText` is the real path
    // from here on. The folder is open to its owner alone.
    if (::mkdtemp(templateText.data()) == nullptr)
        return std::unexpected(systemError("mkdtemp", templateText));
    WorkingDir made { templateText, fs::path(templateText) / "frames", fs::path(templateText) / "keyframes",
        fs::path(templateText) / "output", fs::path(templateText) / "metadata.json" };
    for (const auto& folder : { made.frames, made.keyframes, made.output }) {
        if (auto created = base::createDirectories(folder.string(), 0700); !created) {
            std::error_code ignored;
            fs::remove_all(made.root, ignored);
            return std::unexpected(created.error());
        }
    }
    // Until this lock is taken, another program's sweep spares the folder because it has just
    // changed; afterwards the lock protects it however long the job runs.
    auto held = lockFolder(made.root);
    if (!held) {
        std::error_code ignored;
        fs::remove_all(made.root, ignored);
        return std::unexpected(held.error());
    }
    std::error_code error;
    auto canonical = fs::canonical(made.root, error);
    std::lock_guard lock(m_mutex);
    // `insideWorkingDir` compares canonical paths, so the root is stored with its links resolved,
    // for example when the temporary folder is itself reached through a link. The lock is filed
    // under the unresolved root, which is the spelling `cleanup` receives.
    m_workingDirs.insert(error ? made.root : canonical);
    m_workingDirLocks.insert_or_assign(made.root, std::move(*held));
    return made;
}

void VideoAnimationManager::cleanup(const WorkingDir& workingDir)
{
    std::error_code error;
    // Has to come before the removal, since a path that no longer exists cannot be resolved.
    auto canonical = fs::canonical(workingDir.root, error);
    fs::remove_all(workingDir.root, error);
    std::lock_guard lock(m_mutex);
    // Either spelling may have been stored, so both are erased. The lock goes last, after the
    // folder is gone, so no sweep meets an unlocked folder that is still being removed.
    m_workingDirs.erase(workingDir.root);
    m_workingDirs.erase(canonical);
    m_workingDirLocks.erase(workingDir.root);
}

bool VideoAnimationManager::insideWorkingDir(const fs::path& canonicalPath) const
{
    std::lock_guard lock(m_mutex);
    // Compares the paths as text without touching the disk, so the caller must have resolved links
    // and dots beforehand.
    return std::ranges::any_of(m_workingDirs, [&](const fs::path& root) { return base::lexicallyInside(root, canonicalPath); });
}

Expected<VideoMetadata> VideoAnimationManager::probe(const std::string& videoPath, std::stop_token stop)
{
    if (!isReadableFile(videoPath))
        return fail(animation_error::sourceMissing(videoPath));
    // The lookup is repeated for each operation instead of being remembered, and an unset lookup
    // function counts as ffmpeg not found.
    auto ffmpeg = m_options.ffmpeg ? m_options.ffmpeg() : std::nullopt;
    if (!ffmpeg)
        return fail(animation_error::ffmpegNotFound());
    // `-count_frames` makes ffprobe read through the whole video stream to fill `nb_read_frames`,
    // so a probe takes longer the longer the clip is. The protocol whitelist keeps a playlist
    // posing as a video from making it open network addresses.
    auto result = runProcess(ffprobeBeside(*ffmpeg),
        { "-v", "error", "-protocol_whitelist", "file", "-select_streams", "v:0", "-count_frames", "-show_entries",
            "stream=width,height,r_frame_rate,nb_read_frames,duration", "-of", "json", videoPath },
        kProbeTimeout, stop, m_options.memory);
    if (result.exitCode != 0) {
        logFailure("ffprobe", result);
        return fail(animation_error::probeFailed(fmt::format("exit {}: {}", result.exitCode, failureCause(result.stderrTail))));
    }
    return parseFFprobeJSON(result.standardOutput);
}

Expected<ExtractResult> VideoAnimationManager::extractFrames(const std::string& videoPath, std::int64_t quality, std::stop_token stop)
{
    // Probing comes first so that a missing, broken or oversized clip is refused before any folder
    // is made.
    auto metadata = KIV_TRY(probe(videoPath, stop));
    auto workingDir = KIV_TRY(makeWorkingDir());
    // From here on every failure must go through this helper, because the working folder is not
    // removed by itself when `workingDir` goes out of scope.
    auto failed = [&](std::string message) -> Expected<ExtractResult> {
        cleanup(workingDir);
        return fail(std::move(message));
    };
    auto ffmpeg = m_options.ffmpeg ? m_options.ffmpeg() : std::nullopt;
    if (!ffmpeg)
        return failed(animation_error::ffmpegNotFound());
    auto result = runStep("extract", *ffmpeg,
        ffmpegArguments({ "-y", "-protocol_whitelist", "file", "-i", videoPath, "-qscale:v", std::to_string(quality), pattern(workingDir.frames) }),
        kExtractTimeout, stop);
    if (result.exitCode != 0)
        return failed(animation_error::extractFailed(result.exitCode, failureCause(result.stderrTail)));
    // ffmpeg can exit with 0 and still have written nothing, so the files are counted. That count
    // also replaces the probed one, which may have been an estimate.
    auto count = countFrames(workingDir.frames);
    if (count == 0)
        return failed(animation_error::noFramesProduced());
    metadata.frameCount = count;
    // The metadata file is a convenience for the caller; the frames are the result.
    static_cast<void>(base::writeFileAtomically(workingDir.metadataFile.string(), json::dump(metadata.toJSON()), 0600));
    // On success the folder and its lock stay with the manager until the caller passes
    // `workingDir` to `cleanup`.
    return ExtractResult { std::move(workingDir), metadata };
}

Expected<void> VideoAnimationManager::applyPreset(AnimationPreset preset, const fs::path& sourceDir, const fs::path& destDir,
    std::stop_token stop)
{
    auto ffmpeg = m_options.ffmpeg ? m_options.ffmpeg() : std::nullopt;
    if (!ffmpeg)
        return fail(animation_error::ffmpegNotFound());
    // The destination must exist before staging starts, as `StagedOutput::in` opens it and does
    // not create it. It must also be an absolute path.
    KIV_TRY(base::createDirectories(destDir.string()));
    // Recorded before the staging folder is made, so that a job killed at any later point leaves a
    // folder the next start knows where to look for.
    recordStaging(destDir);
    auto staged = StagedOutput::in(destDir);
    if (!staged)
        return fail(fmt::format("VideoAnimationManager: could not write in {}: {}", destDir.string(), staged.error().message));
    auto result = runStep("preset", *ffmpeg,
        ffmpegArguments({ "-y", "-protocol_whitelist", "file", "-i", pattern(sourceDir), "-vf", std::string(presetFilterChain(preset)),
            pattern(staged->path()) }),
        kPresetTimeout, stop);
    if (result.exitCode != 0)
        return fail(animation_error::extractFailed(result.exitCode, failureCause(result.stderrTail)));
    std::error_code error;
    std::vector<std::string> frames;
    for (auto entry = fs::directory_iterator(staged->path(), error); !error && entry != fs::directory_iterator(); entry.increment(error))
        frames.push_back(entry->path().filename().string());
    // The loop ends in the same way at the last entry and on an error, so the error is checked
    // here; otherwise a partly read folder would pass for the full set of frames.
    if (error)
        return fail(fmt::format("VideoAnimationManager: could not read the filtered frames in {}: {}", staged->path().string(), error.message()));
    // A folder is listed in no fixed order. Sorting makes the message about taken names, and the
    // moves, follow the frame numbers.
    std::ranges::sort(frames);
    // All names are checked before the first move, so a clash with existing files is found while
    // the destination is still untouched. `placeNew` then refuses a file that appears after this
    // check.
    if (auto taken = staged->taken(frames); !taken.empty())
        return fail(animation_error::destinationTaken(destDir.string(), taken));
    for (const auto& frame : frames)
        KIV_TRY(staged->placeNew(frame));
    return {};
}

Expected<fs::path> VideoAnimationManager::reassemble(const fs::path& framesDir, double fps, const std::string& outputPath,
    const std::optional<std::string>& audioFromVideo, std::int64_t crf, base::Replace replace, std::stop_token stop)
{
    auto ffmpeg = m_options.ffmpeg ? m_options.ffmpeg() : std::nullopt;
    if (!ffmpeg)
        return fail(animation_error::ffmpegNotFound());
    fs::path output(outputPath);
    auto name = output.filename().string();
    recordStaging(output.parent_path());
    auto staging = StagedOutput::in(output.parent_path());
    if (!staging)
        return fail(fmt::format("VideoAnimationManager: could not write beside {}: {}", outputPath, staging.error().message));
    const auto& staged = *staging;
    auto result = staged.path() / name;
    // Audio is optional: a source that is absent or unreadable gives a silent clip, not an error.
    bool withAudio = audioFromVideo && isReadableFile(*audioFromVideo);
    // With audio there are two passes: `clip.mp4` is first encoded as `silent-clip.mp4.mp4` and
    // then joined with the sound into `clip.mp4`. They need different names because ffmpeg cannot
    // read and write the same file. Without audio the first pass writes the result directly.
    auto encodedPath = withAudio ? staged.path() / silentName(name) : result;
    // `-framerate` describes the input and so must stand before its `-i`. The last argument is the
    // output file.
    auto encoded = runStep("reassemble", *ffmpeg,
        ffmpegArguments({ "-y", "-framerate", decimalText(fps), "-protocol_whitelist", "file", "-i", pattern(framesDir), "-c:v", "libx264", "-crf",
            std::to_string(crf), "-pix_fmt", "yuv420p", "-movflags", "+faststart", encodedPath.string() }),
        kEncodeTimeout, stop);
    if (encoded.exitCode != 0)
        return fail(animation_error::reassembleFailed(encoded.exitCode, causeNamingOutput(encoded, { encodedPath, result }, outputPath)));
    if (withAudio) {
        // The picture is copied without a second encoding. The question mark in `1:a?` lets a
        // source without a sound track pass, and `-shortest` ends the clip with the shorter of the
        // two streams.
        auto muxed = runStep("audio remux", *ffmpeg,
            ffmpegArguments({ "-y", "-protocol_whitelist", "file", "-i", encodedPath.string(), "-protocol_whitelist", "file", "-i",
                *audioFromVideo, "-map", "0:v", "-map", "1:a?", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", result.string() }),
            kAudioTimeout, stop);
        if (muxed.exitCode != 0)
            return fail(animation_error::audioMuxFailed(muxed.exitCode, causeNamingOutput(muxed, { encodedPath, result }, outputPath)));
    }
    // Checked first to give a plain message in the ordinary case; a file that appears after this
    // is still refused by `placeNew`.
    if (replace == base::Replace::no && !staged.taken({ name }).empty())
        return fail(fmt::format("output_path {} already exists and was left as it is", outputPath));
    // Reached after every ffmpeg pass has succeeded, so with `Replace::yes` the old clip stays in
    // place until a finished one takes over its name in a single step.
    if (auto placed = replace == base::Replace::yes ? staged.place(name, name) : staged.placeNew(name); !placed)
        return fail(fmt::format("VideoAnimationManager: could not put the clip at {}: {}", outputPath, placed.error().message));
    return output;
}

ProcessResult VideoAnimationManager::runStep(std::string_view step, const std::string& executable, std::vector<std::string> arguments,
    std::int64_t timeoutSeconds, std::stop_token stop) const
{
    auto result = runProcess(executable, arguments, timeoutSeconds, std::move(stop), m_options.memory);
    // The full error output goes to the log here, while the callers put only the cause into the
    // error they return.
    if (result.exitCode != 0)
        logFailure(step, result);
    return result;
}

void VideoAnimationManager::logFailure(std::string_view step, const ProcessResult& result) const
{
    // Logging is optional, and an empty `std::function` would throw if called.
    if (m_options.debugLog)
        m_options.debugLog(fmt::format("[Video] {} failed (exit {}); its error output:\n{}", step, result.exitCode, result.stderrTail));
}

} // namespace kiv::art
