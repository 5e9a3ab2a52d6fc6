#include "KivBrain/Routes/FFmpegRoutes.h"

#include "KivBase/ResourceShortage.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Ascii.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Uuid.h"
#include "KivArt/Video/StagedOutput.h"
#include "KivBrain/Routes/FFmpegArgumentScreen.h"
#include "KivBrain/ShellExitCode.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/FileConfinement.h"
#include "KivProcess/MemoryBudget.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::string_view expectedBodyMessage = "expected JSON {args, inputBase64, inputExtension, outputExtension, timeoutSeconds?}";
constexpr std::size_t maxExtensionLength = 8;
constexpr std::string_view optionSeparators = "=:,;|";
struct FFmpegExecRequest {
    std::vector<std::string> args;
    std::string inputBase64;
    std::string inputExtension;
    std::string outputExtension;
    std::optional<long long> timeoutSeconds;
};

std::optional<FFmpegExecRequest> decodeRequest(std::string_view body)
{
    auto parsed = kiv::json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto& object = *parsed;
    auto text = [&object](std::string_view key) { return kiv::json::stringIfPresent(object, key); };
    FFmpegExecRequest request;
    auto args = object.find("args");
    if (args == object.end() || !args->is_array())
        return std::nullopt;
    for (const auto& argument : *args) {
        if (!argument.is_string())
            return std::nullopt;
        request.args.push_back(argument.get<std::string>());
    }
    auto input = text("inputBase64");
    auto inputExtension = text("inputExtension");
    auto outputExtension = text("outputExtension");
    if (!input || !inputExtension || !outputExtension)
        return std::nullopt;
    request.inputBase64 = std::move(*input);
    request.inputExtension = std::move(*inputExtension);
    request.outputExtension = std::move(*outputExtension);
    if (auto timeout = object.find("timeoutSeconds"); timeout != object.end() && !timeout->is_null()) {
        if (!timeout->is_number_integer())
            return std::nullopt;
        request.timeoutSeconds = timeout->get<long long>();
    }
    return request;
}

bool isValidExtension(std::string_view extension)
{
    if (extension.empty() || extension.size() > maxExtensionLength)
        return false;
    return std::ranges::all_of(extension, base::isAsciiLetterOrDigit);
}

bool hasOnePlaceholderEach(const std::vector<std::string>& args)
{
    auto count = [&args](std::string_view placeholder) {
        return std::ranges::count_if(args, [placeholder](const std::string& argument) { return argument.find(placeholder) != std::string::npos; });
    };
    return count(ffmpegInputPlaceholder) == 1 && count(ffmpegOutputPlaceholder) == 1;
}

std::optional<std::string_view> argumentRefusal(const std::vector<std::string>& args)
{
    for (const auto& argument : args) {
        if (argument.find("..") != std::string::npos)
            return "args must not contain '..'";
        if (namesAbsolutePathOrFileURL(argument))
            return "args must not contain absolute paths or file: URLs";
    }
    return std::nullopt;
}

// Base64 with every character outside its alphabet dropped first.
std::string decodeLenientBase64(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (base::isBase64Character(c))
            kept += c;
    }
    auto decoded = base::base64Decode(kept);
    return decoded ? std::move(*decoded) : std::string();
}

constexpr std::string_view kScratchPrefix = "kiv-ffmpeg-";
// A scratch folder is made and locked under this name and only then takes
// its own, so a folder under the scratch name that no run holds is always
// one a killed run left.
constexpr std::string_view kMakingScratchPrefix = "kiv-ffmpeg-making-";

// The run's scratch folder, held locked while the run lives so a later
// start tells it from one a killed run left, and removed with everything in
// it on every way out.
class ScratchFolder {
public:
    static Expected<std::unique_ptr<ScratchFolder>> make(const std::filesystem::path& root)
    {
        const auto id = Uuid::random().text();
        const auto making = root / (std::string(kMakingScratchPrefix) + id);
        KIV_TRY(base::createDirectories(making.string(), 0700));
        auto folder = std::unique_ptr<ScratchFolder>(new ScratchFolder(making));
        folder->m_lock = KIV_TRY(art::lockFolder(making));
        const auto named = root / (std::string(kScratchPrefix) + id);
        if (::rename(making.c_str(), named.c_str()) != 0)
            return std::unexpected(systemError("rename", named.string()));
        folder->m_path = named;
        return folder;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    std::filesystem::path m_path;
    base::FileDescriptor m_lock;
};

// The scratch folders runs killed before their end left in `root` (the
// caller's upload and a partial output): those no living run holds.
void removeAbandonedScratch(const std::filesystem::path& root)
{
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(root, error); !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code kind;
        if (!entry->is_directory(kind) || entry->is_symlink(kind))
            continue;
        const auto name = entry->path().filename().string();
        if (name.starts_with(kMakingScratchPrefix))
            art::removeIfAbandoned(entry->path());
        else if (name.starts_with(kScratchPrefix))
            art::removeIfUnheld(entry->path());
    }
}

// The last bytes a stream wrote, kept while it is drained.
class ErrorTail {
public:
    void append(std::string_view bytes)
    {
        m_bytes.append(bytes);
        if (m_bytes.size() > 2 * ffmpegErrorTailBytes)
            m_bytes.erase(0, m_bytes.size() - ffmpegErrorTailBytes);
    }

    // The tail as UTF-8 text, from the first whole character on; empty when
    // it is not UTF-8.
    std::string text() const
    {
        std::string_view tail = m_bytes;
        if (tail.size() > ffmpegErrorTailBytes)
            tail.remove_prefix(tail.size() - ffmpegErrorTailBytes);
        while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0u) == 0x80u && m_bytes.size() > ffmpegErrorTailBytes)
            tail.remove_prefix(1);
        if (!text::isValidUtf8(tail))
            return {};
        return std::string(tail);
    }

private:
    std::string m_bytes;
};

struct FFmpegRun {
    process::ExitStatus status;
    bool watchdogFired { false };
    bool outputTooLarge { false };
    // The run's resident memory reached the limit and it was ended there.
    bool memoryExceeded { false };
    // Kiv began to quit while it ran, and it was ended there.
    bool quitEnded { false };
    std::string errorText;
};

// What each ffmpeg may use of the kernel's limits: processor time for its
// deadline and the size of any file it writes. Its memory is watched.
process::ResourceLimits ffmpegLimits(std::chrono::seconds deadline)
{
    return {
        .cpuSeconds = static_cast<std::uint64_t>(std::max<long long>(deadline.count(), 1)) * ffmpegCoresPerRun,
        .fileSizeBytes = maxFFmpegOutputBytes + 1,
    };
}

std::string gibibytes(std::uint64_t bytes)
{
    return fmt::format("{:.3g} GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
}

// A run ran out of memory when it was ended at the limit, or when ffmpeg
// says an allocation failed (the computer itself was out), whatever its
// exit status: some filters print the failure and exit 0 with no output.
bool ranOutOfMemory(const FFmpegRun& run)
{
    return run.memoryExceeded || run.errorText.find(std::strerror(ENOMEM)) != std::string::npos
        || run.errorText.find("malloc of size") != std::string::npos;
}

bool largerThanTheCap(const std::filesystem::path& output)
{
    struct stat info {};
    return ::stat(output.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > maxFFmpegOutputBytes;
}

// Drains the error pipe while the child runs, and ends the child when the
// time-out passes, its output outgrows the cap or the memory budget tells
// it to end. The memory is looked at often and the run killed outright, so
// a run that fills its memory fast (a reversed stream holds every frame)
// is stopped before the runs hold more than the budget.
FFmpegRun superviseFFmpeg(process::ChildProcess& child, std::chrono::steady_clock::time_point deadline, const std::filesystem::path& output,
    process::MemoryBudget& budget, const std::stop_token& quit)
{
    constexpr std::chrono::milliseconds checkInterval { 10 };
    process::BudgetedMemoryWatch memory(budget, child.pid());
    constexpr std::size_t readChunk = 16384;
    ErrorTail tail;
    FFmpegRun run;
    bool errorOpen = child.errorDescriptor() >= 0;
    std::optional<process::ExitStatus> status;
    std::vector<char> buffer(readChunk);
    while (errorOpen || !status) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (!status && largerThanTheCap(output))) {
            if (!status) {
                (now >= deadline ? run.watchdogFired : run.outputTooLarge) = true;
                status = child.terminate(ffmpegKillGrace);
            }
            break;
        }
        std::vector<pollfd> watched;
        if (errorOpen)
            watched.push_back({ child.errorDescriptor(), POLLIN, 0 });
        if (!status && child.exitDescriptor() >= 0)
            watched.push_back({ child.exitDescriptor(), POLLIN, 0 });
        auto remaining = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), checkInterval);
        int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(remaining.count(), 1)));
        if (ready < 0 && errno != EINTR)
            break;
        if (errorOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            auto got = ::read(child.errorDescriptor(), buffer.data(), buffer.size());
            if (got > 0)
                tail.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            else if (got == 0 || errno != EINTR)
                errorOpen = false;
        }
        if (!status && quit.stop_requested()) {
            run.quitEnded = true;
            status = child.terminate(ffmpegKillGrace);
            break;
        }
        if (!status && !memory.withinBudget()) {
            run.memoryExceeded = true;
            status = child.terminate(std::chrono::milliseconds(0));
            break;
        }
        if (!status)
            status = child.tryWait();
    }
    run.status = status ? *status : child.terminate(ffmpegKillGrace);
    run.errorText = tail.text();
    // A write past the file size limit ends ffmpeg with SIGXFSZ.
    if (run.status == process::ExitStatus::signaled(SIGXFSZ) || largerThanTheCap(output))
        run.outputTooLarge = true;
    return run;
}

// Kiv's own shortage of descriptors is no fault of the route's: 503, to
// be sent again once Kiv's runs and connections have eased.
ResponseBytes internalError(std::string_view prefix, const std::string& reason)
{
    auto message = std::string(prefix) + reason;
    base::KIVLog::error(message, "FFmpeg");
    return jsonErrorResponse(tellsOfResourceShortage(reason) ? 503 : 500, message);
}

// ffmpeg sees the system's programs, libraries, settings and fonts, and of
// the user's files only its scratch folder, if it has one; it may open no
// socket but a local one.
process::FileConfinement ffmpegConfinement(const std::optional<std::filesystem::path>& scratch, const std::string& binary,
    std::optional<int> landlockVersionLimit)
{
    process::FileConfinement confinement {
        .readable = { "/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin", "/etc", "/var/cache/fontconfig", binary },
        .devices = { "/dev/null", "/dev/zero", "/dev/random", "/dev/urandom" },
        .localSocketsOnly = true,
        .landlockVersionLimit = landlockVersionLimit,
    };
    if (scratch)
        confinement.writable.push_back(scratch->string());
    return confinement;
}

// Runs the confined ffmpeg once to read what it says about itself.
Expected<std::string> askFFmpeg(const std::string& binary, const FFmpegExec::Settings& settings, const std::vector<std::string>& arguments)
{
    constexpr std::size_t helpLimit = 64 * 1024 * 1024;
    constexpr std::chrono::seconds askTimeout { 30 };
    const auto landlockVersionLimit = settings.landlockVersionLimit;
    process::SpawnOptions spawn;
    spawn.program = binary;
    spawn.arguments = arguments;
    spawn.input = process::InputMode::Null;
    spawn.parentDeath = process::ParentDeath::EndChild;
    spawn.limits = ffmpegLimits(askTimeout);
    auto started = KIV_TRY(process::spawnConfined(spawn, ffmpegConfinement(std::nullopt, binary, landlockVersionLimit)));
    process::RunOptions run;
    run.timeout = askTimeout;
    run.outputLimit = helpLimit;
    auto result = KIV_TRY(started.child.collect(run));
    if (result.timedOut)
        return fail("ffmpeg did not answer " + arguments.back() + " in time");
    return result.standardOutput + result.standardError;
}

// The path and the file's identity: a binary replaced in place is another.
std::optional<std::string> binaryIdentity(const std::string& binary)
{
    struct stat info {};
    if (::stat(binary.c_str(), &info) != 0)
        return std::nullopt;
    return fmt::format("{}\n{}:{}:{}:{}", binary, info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
}

// Holds one of the route's ffmpeg runs while it lives.
class RunSlot {
public:
    explicit RunSlot(std::atomic<int>& running)
        : m_running(running)
    {
        m_held = m_running.fetch_add(1) < maxConcurrentFFmpegRuns;
        if (!m_held)
            m_running.fetch_sub(1);
    }
    ~RunSlot()
    {
        if (m_held)
            m_running.fetch_sub(1);
    }
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;
    bool held() const { return m_held; }

private:
    std::atomic<int>& m_running;
    bool m_held { false };
};

// The answer with the output read from its file straight into the answer's
// own buffer as Base64, so the brain holds the output once, as that text.
ResponseBytes answerWithOutput(int exitCode, const std::string& errorText, const std::filesystem::path& output)
{
    constexpr std::size_t chunk = 3 * 65536;
    auto stderrJSON = jsonSerialize(nlohmann::json(errorText));
    if (!stderrJSON)
        return jsonErrorResponse(500, stderrJSON.error().message);
    std::error_code error;
    auto size = std::filesystem::file_size(output, error);
    std::ifstream file(output, std::ios::binary);
    if (error || size == 0 || !file)
        return jsonResponse(fmt::format(R"({{"exitCode":{},"stderr":{}}})", exitCode, *stderrJSON));
    auto head = fmt::format(R"({{"exitCode":{},"outputBase64":")", exitCode);
    auto tail = "\",\"stderr\":" + *stderrJSON + "}";
    auto bodySize = head.size() + base::base64EncodedLength(size) + tail.size();
    ResponseBytes response = base::httpStatusLine(200) + fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", bodySize);
    response.reserve(response.size() + bodySize + securityHeadersBytes);
    response += head;
    std::vector<char> bytes(chunk);
    std::uintmax_t left = size;
    while (left > 0) {
        auto wanted = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, chunk));
        if (!file.read(bytes.data(), wanted))
            return internalError("failed to read ffmpeg's output: ", "it ended early");
        auto at = response.size();
        response.resize(at + base::base64EncodedLength(static_cast<std::size_t>(wanted)));
        base::base64EncodeInto(std::string_view(bytes.data(), static_cast<std::size_t>(wanted)), response.data() + at);
        left -= static_cast<std::uintmax_t>(wanted);
    }
    response += tail;
    return response;
}

std::string capText()
{
    return fmt::format("{}MB", maxFFmpegOutputBytes / (1024 * 1024));
}

// ffmpeg takes the longest run of these before a colon as a URL's scheme.
bool isURLSchemeCharacter(char c)
{
    return base::isAsciiLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
}

} // namespace

bool namesAbsolutePathOrFileURL(std::string_view argument)
{
    for (auto at = argument.find("file:"); at != std::string_view::npos; at = argument.find("file:", at + 1)) {
        if (at == 0 || !isURLSchemeCharacter(argument[at - 1]))
            return true;
    }
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '/' && argument[at] != '~')
            continue;
        if (at == 0 || optionSeparators.find(argument[at - 1]) != std::string_view::npos)
            return true;
    }
    return false;
}

int ffmpegTimeoutSeconds(std::optional<long long> requested)
{
    if (!requested)
        return defaultFFmpegTimeoutSeconds;
    return static_cast<int>(std::clamp<long long>(*requested, minFFmpegTimeoutSeconds, maxFFmpegTimeoutSeconds));
}

FFmpegExec::FFmpegExec(Settings settings)
    : m_settings(std::move(settings))
{
    if (!m_settings.memory)
        m_settings.memory = std::make_shared<process::MemoryBudget>(process::MemoryBudget::bytesForMachine(process::machineMemoryBytes()));
    removeAbandonedScratch(m_settings.scratchRoot);
}

std::shared_ptr<FFmpegVocabulary> FFmpegExec::vocabularyFor(const std::string& binary)
{
    auto identity = binaryIdentity(binary).value_or(binary);
    std::lock_guard lock(m_mutex);
    auto& vocabulary = m_vocabularies[identity];
    if (!vocabulary) {
        vocabulary = std::make_shared<FFmpegVocabulary>([binary, settings = m_settings](const std::vector<std::string>& arguments) {
            return askFFmpeg(binary, settings, arguments);
        });
    }
    return vocabulary;
}

void FFmpegExec::stop()
{
    m_quit.request_stop();
}

ResponseBytes FFmpegExec::respond(std::string_view body, const std::optional<std::string>& binary, std::stop_token callerGone)
{
    if (!binary || binary->empty())
        return jsonErrorResponse(503, "local_backend_unreachable");
    const auto callStart = std::chrono::steady_clock::now();
    auto request = decodeRequest(body);
    if (!request)
        return jsonErrorResponse(400, expectedBodyMessage);
    if (request->args.empty())
        return jsonErrorResponse(400, "args must be non-empty");
    if (!isValidExtension(request->inputExtension) || !isValidExtension(request->outputExtension))
        return jsonErrorResponse(400, "extensions must be 1-8 alphanumeric chars (no dot)");
    if (!hasOnePlaceholderEach(request->args))
        return jsonErrorResponse(400, "args must contain exactly one {INPUT} and one {OUTPUT} placeholder");
    if (auto refusal = argumentRefusal(request->args))
        return jsonErrorResponse(400, *refusal);
    auto input = decodeLenientBase64(request->inputBase64);
    if (input.empty())
        return jsonErrorResponse(400, "inputBase64 must decode to non-empty bytes");
    if (input.size() > maxFFmpegInputBytes)
        return jsonErrorResponse(400, "input exceeds 100MB cap");
    auto version = std::min(process::landlockVersion(), m_settings.landlockVersionLimit.value_or(process::landlockVersion()));
    if (version <= 0)
        return jsonErrorResponse(503, "ffmpeg runs only under Landlock, which this kernel does not offer");
    if (m_quit.stop_requested())
        return jsonErrorResponse(503, quittingMessage);
    RunSlot slot(m_running);
    if (!slot.held())
        return jsonErrorResponse(503, "busy, try again");
    auto refusal = ffmpegArgumentRefusal(request->args, request->outputExtension, *vocabularyFor(*binary));
    if (!refusal)
        return internalError("failed to ask ffmpeg about its options: ", refusal.error().message);
    if (*refusal)
        return jsonErrorResponse(400, **refusal);
    // The deadline is the call's: time spent asking ffmpeg about its options counts.
    const std::chrono::seconds timeout(ffmpegTimeoutSeconds(request->timeoutSeconds));
    const auto deadline = callStart + timeout;

    auto made = ScratchFolder::make(m_settings.scratchRoot);
    if (!made)
        return internalError("failed to create scratch dir: ", made.error().message);
    const ScratchFolder& scratch = **made;

    auto inputPath = scratch.path() / ("in." + request->inputExtension);
    auto outputPath = scratch.path() / ("out." + request->outputExtension);
    if (auto written = base::writeFileAtomically(inputPath.string(), input, 0600); !written)
        return internalError("failed to write input: ", written.error().message);
    input = std::string();

    process::SpawnOptions spawn;
    spawn.program = *binary;
    spawn.arguments = { "-y", "-loglevel", "error", "-nostdin", "-protocol_whitelist", "file,pipe" };
    for (auto argument : withInputsLimited(request->args)) {
        argument = text::replacingEvery(argument, ffmpegInputPlaceholder, inputPath.string());
        argument = text::replacingEvery(argument, ffmpegOutputPlaceholder, outputPath.string());
        spawn.arguments.push_back(std::move(argument));
    }
    spawn.workingDirectory = scratch.path().string();
    spawn.input = process::InputMode::Null;
    spawn.output = process::OutputMode::Null;
    spawn.error = process::OutputMode::Pipe;
    // Collected on this thread; the kernel ends it should Kiv die first.
    spawn.parentDeath = process::ParentDeath::EndChild;
    // The first write past the file size cap ends ffmpeg.
    spawn.limits = ffmpegLimits(timeout);
    auto started = process::spawnConfined(spawn, ffmpegConfinement(scratch.path(), *binary, m_settings.landlockVersionLimit));
    if (!started)
        return internalError("failed to spawn ffmpeg: ", started.error().message);

    // A quit ends the run, and so does its caller leaving: nobody would read the answer.
    std::stop_source ended;
    std::stop_callback endsWithTheQuit(m_quit.get_token(), [&ended] { ended.request_stop(); });
    std::stop_callback endsWithTheCaller(callerGone, [&ended] { ended.request_stop(); });
    auto run = superviseFFmpeg(started->child, deadline, outputPath, *m_settings.memory, ended.get_token());
    if (run.quitEnded && callerGone.stop_requested())
        return jsonErrorResponse(503, "the caller left before ffmpeg finished");
    if (run.quitEnded)
        return jsonErrorResponse(503, quittingMessage);
    if (run.outputTooLarge)
        return jsonErrorResponse(413, fmt::format("ffmpeg's output exceeds the {} cap", capText()));
    if (run.watchdogFired)
        return jsonErrorResponse(408, fmt::format("ffmpeg killed after {}s: {}", timeout.count(), run.errorText));
    if (ranOutOfMemory(run)) {
        return jsonErrorResponse(413, fmt::format("ffmpeg ran out of its {} memory limit (what Kiv's ffmpeg runs may hold together, half of this "
                                                  "computer's memory): {}",
                                          gibibytes(m_settings.memory->bytes()), run.errorText));
    }
    if (run.status == process::ExitStatus::signaled(SIGKILL)) {
        return jsonErrorResponse(408,
            fmt::format("ffmpeg used up its {}s CPU-time limit ({} cores for its {}s): {}", *spawn.limits.cpuSeconds, ffmpegCoresPerRun, timeout.count(), run.errorText));
    }
    if (run.status.kind == process::ExitStatus::Kind::Signaled)
        return jsonErrorResponse(500, fmt::format("ffmpeg ended with signal {}: {}", run.status.code, run.errorText));

    int exitCode = shellExitCode(run.status);
    if (exitCode != 0) {
        auto serialized = jsonSerialize(nlohmann::json { { "exitCode", exitCode }, { "stderr", run.errorText } });
        if (!serialized)
            return jsonErrorResponse(500, serialized.error().message);
        return jsonResponse(*serialized);
    }
    return answerWithOutput(exitCode, run.errorText, outputPath);
}

} // namespace kiv::brain
