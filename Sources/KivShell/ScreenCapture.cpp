#include "KivShell/ScreenCapture.h"

#include "KivBase/Files.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/SecureTempFile.h"

#include <algorithm>
#include <filesystem>

namespace kiv::shell {

namespace {

// The program beside the running one, where the build and the install put it.
std::string programBesideThisOne(std::string_view name)
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string(name);
    return (self.parent_path() / name).string();
}

// Deletes the temporary picture on every way out.
struct RemovedOnExit {
    std::string path;
    ~RemovedOnExit()
    {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
};

} // namespace

ScreenCapture::Configuration ScreenCapture::Configuration::make(std::string executable, double minimumInterval, std::string filenamePrefix, int timeout)
{
    return { std::move(executable), std::max(minimumInterval, 0.0), std::move(filenamePrefix), std::max(timeout, 1) };
}

ScreenCapture::Configuration ScreenCapture::Configuration::defaults()
{
    return make(programBesideThisOne(defaultProgram), 2.0, "kiv-screen", 10);
}

ScreenCapture::ScreenCapture(Configuration configuration, const Clock& clock)
    : m_configuration(std::move(configuration))
    , m_clock(clock)
{
}

std::optional<ScreenCapture::CaptureError> ScreenCapture::startAttempt()
{
    std::lock_guard lock(m_lock);
    auto now = m_clock.now();
    if (m_configuration.minimumInterval > 0 && m_lastCaptureTime) {
        auto elapsed = std::chrono::duration<double>(now - *m_lastCaptureTime).count();
        if (elapsed < m_configuration.minimumInterval)
            return CaptureError::rateLimited(m_configuration.minimumInterval - elapsed);
    }
    m_lastCaptureTime = now;
    return std::nullopt;
}

std::expected<std::string, ScreenCapture::CaptureError> ScreenCapture::capture()
{
    if (auto refused = startAttempt())
        return std::unexpected(*refused);
    auto path = SecureTempFile::create(m_configuration.filenamePrefix, "png");
    if (!path)
        return std::unexpected(CaptureError { CaptureError::Kind::missingOutput });
    RemovedOnExit temporary { *path };
    auto output = AsyncProcess::run({ .executable = m_configuration.executable,
        .args = { "-x", *path },
        .timeout = m_configuration.timeout,
        .maxOutput = outputCap });
    if (!output.succeeded())
        return std::unexpected(CaptureError::launchFailed(output.exitCode));
    // The file is made before the program runs, so a program that wrote
    // nothing leaves it empty.
    std::error_code error;
    if (!std::filesystem::exists(*path, error) || std::filesystem::file_size(*path, error) == 0)
        return std::unexpected(CaptureError { CaptureError::Kind::missingOutput });
    auto bytes = base::readFile(*path);
    if (!bytes)
        return std::unexpected(CaptureError { CaptureError::Kind::readFailed });
    return std::move(*bytes);
}

std::optional<std::string> ScreenCapture::captureOptional()
{
    auto bytes = capture();
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

void ScreenCapture::resetRateLimit()
{
    std::lock_guard lock(m_lock);
    m_lastCaptureTime.reset();
}

} // namespace kiv::shell
