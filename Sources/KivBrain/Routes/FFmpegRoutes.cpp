#include "KivBrain/Routes/FFmpegRoutes.h"

#include "KivBase/Ascii.h"
#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Routes/FFmpegArgumentScreen.h"
#include "KivBrain/ShellExitCode.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/FileConfinement.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <poll.h>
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

// Removes the scratch folder and everything in it on every way out.
class ScratchFolder {
public:
    explicit ScratchFolder(std::filesystem::path path)
        : m_path(std::move(path))
    {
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
    std::filesystem::path m_path;
};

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
    std::string errorText;
};

// Drains the error pipe while the child runs and ends the child when the
// time-out passes.
FFmpegRun superviseFFmpeg(process::ChildProcess& child, std::chrono::seconds timeout)
{
    constexpr std::chrono::milliseconds exitPollInterval { 10 };
    constexpr std::size_t readChunk = 16384;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    ErrorTail tail;
    FFmpegRun run;
    bool errorOpen = child.errorDescriptor() >= 0;
    std::optional<process::ExitStatus> status;
    std::vector<char> buffer(readChunk);
    while (errorOpen || !status) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (!status) {
                run.watchdogFired = true;
                status = child.terminate(ffmpegKillGrace);
            }
            break;
        }
        std::vector<pollfd> watched;
        if (errorOpen)
            watched.push_back({ child.errorDescriptor(), POLLIN, 0 });
        bool watchesExit = !status && child.exitDescriptor() >= 0;
        if (watchesExit)
            watched.push_back({ child.exitDescriptor(), POLLIN, 0 });
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (!status && !watchesExit)
            remaining = std::min(remaining, exitPollInterval);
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
        if (!status)
            status = child.tryWait();
    }
    run.status = status ? *status : child.terminate(ffmpegKillGrace);
    run.errorText = tail.text();
    return run;
}

ResponseBytes internalError(std::string_view prefix, const std::string& reason)
{
    auto message = std::string(prefix) + reason;
    base::KIVLog::error(message, "FFmpeg");
    return jsonErrorResponse(500, "Internal Server Error", message);
}

// ffmpeg sees the system's programs, libraries, settings and fonts, and of
// the user's files only its scratch folder.
process::FileConfinement ffmpegConfinement(const std::filesystem::path& scratch, const std::string& binary)
{
    return {
        .writable = { scratch.string() },
        .readable = { "/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin", "/etc", "/var/cache/fontconfig", binary },
        .devices = { "/dev/null", "/dev/zero", "/dev/random", "/dev/urandom" },
    };
}

void noteWhenUnconfined(bool confined)
{
    static std::atomic<bool> noted { false };
    if (confined || noted.exchange(true))
        return;
    base::KIVLog::warn("this kernel offers no Landlock: ffmpeg runs kept to its scratch folder by the argument screen alone", "FFmpeg");
}

std::optional<std::string> readOutput(const std::filesystem::path& path)
{
    if (!base::fileExists(path.string()))
        return std::nullopt;
    auto contents = base::readFile(path.string());
    if (!contents || contents->empty())
        return std::nullopt;
    return base::base64Encode(*contents);
}

} // namespace

bool namesAbsolutePathOrFileURL(std::string_view argument)
{
    if (argument.find("file:") != std::string_view::npos)
        return true;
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

ResponseBytes ffmpegExecResponse(std::string_view body, const std::optional<std::string>& binary, const std::filesystem::path& scratchRoot)
{
    if (!binary || binary->empty())
        return jsonErrorResponse(503, "Service Unavailable", "local_backend_unreachable");
    auto request = decodeRequest(body);
    if (!request)
        return jsonErrorResponse(400, "Bad Request", expectedBodyMessage);
    if (request->args.empty())
        return jsonErrorResponse(400, "Bad Request", "args must be non-empty");
    if (!isValidExtension(request->inputExtension) || !isValidExtension(request->outputExtension))
        return jsonErrorResponse(400, "Bad Request", "extensions must be 1-8 alphanumeric chars (no dot)");
    if (!hasOnePlaceholderEach(request->args))
        return jsonErrorResponse(400, "Bad Request", "args must contain exactly one {INPUT} and one {OUTPUT} placeholder");
    if (auto refusal = argumentRefusal(request->args))
        return jsonErrorResponse(400, "Bad Request", *refusal);
    auto input = decodeLenientBase64(request->inputBase64);
    if (input.empty())
        return jsonErrorResponse(400, "Bad Request", "inputBase64 must decode to non-empty bytes");
    if (input.size() > maxFFmpegInputBytes)
        return jsonErrorResponse(400, "Bad Request", "input exceeds 100MB cap");
    if (auto refusal = ffmpegArgumentRefusal(request->args, request->outputExtension))
        return jsonErrorResponse(400, "Bad Request", *refusal);

    auto scratchPath = scratchRoot / ("kiv-ffmpeg-" + Uuid::random().text());
    if (auto created = base::createDirectories(scratchPath.string(), 0700); !created)
        return internalError("failed to create scratch dir: ", created.error().message);
    ScratchFolder scratch(scratchPath);

    auto inputPath = scratch.path() / ("in." + request->inputExtension);
    auto outputPath = scratch.path() / ("out." + request->outputExtension);
    if (auto written = base::writeFileAtomically(inputPath.string(), input, 0600); !written)
        return internalError("failed to write input: ", written.error().message);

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
    auto started = process::spawnConfined(spawn, ffmpegConfinement(scratch.path(), *binary));
    if (!started)
        return internalError("failed to spawn ffmpeg: ", started.error().message);
    noteWhenUnconfined(started->confined);

    int timeout = ffmpegTimeoutSeconds(request->timeoutSeconds);
    auto run = superviseFFmpeg(started->child, std::chrono::seconds(timeout));
    if (run.watchdogFired)
        return jsonErrorResponse(408, "Request Timeout", fmt::format("ffmpeg killed after {}s: {}", timeout, run.errorText));

    int exitCode = shellExitCode(run.status);
    nlohmann::json answer { { "exitCode", exitCode }, { "stderr", run.errorText } };
    if (exitCode == 0) {
        if (auto output = readOutput(outputPath))
            answer["outputBase64"] = std::move(*output);
    }
    auto serialized = jsonSerialize(answer);
    if (!serialized)
        return jsonErrorResponse(500, "Internal Server Error", serialized.error().message);
    return jsonResponse(*serialized);
}

} // namespace kiv::brain
