/*
 * Finds, installs and starts a local Ollama server, and keeps what is known about its models. The
 * backend deals with files and processes: it looks for a program, downloads and unpacks an
 * archive, and owns the server child. The installer drives it step by step, asks the endpoints
 * whether the server answers, and publishes phases and model lists. Published state is guarded by
 * a mutex, and listeners are called after it is released. An archive must be downloaded, which
 * checks its hash, before it is unpacked.
 */
#include "KivOnboarding/OllamaInstaller.h"

#include "KivBase/DescriptorIO.h"
#include "KivBase/Environment.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Hash.h"
#include "KivBase/KIVLog.h"
#include "KivOnboarding/SetupBrainDownloader.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

namespace kiv::onboarding {

namespace fs = std::filesystem;

LinuxOllamaInstallBackend::LinuxOllamaInstallBackend(Options options)
    : m_options(std::move(options))
{
}

LinuxOllamaInstallBackend::~LinuxOllamaInstallBackend() = default;

std::vector<std::string> LinuxOllamaInstallBackend::candidatesFor(const std::string& home, const std::vector<std::string>& serverPaths)
{
    std::vector<std::string> candidates;
    // Empty pieces of PATH are dropped; by shell custom they would mean the current directory. The
    // order matters, as the first usable program wins.
    if (auto path = base::searchPathVariable())
        for (auto folder : text::split(*path, ':', text::EmptyPieces::drop))
            candidates.emplace_back(folder);
    candidates.push_back(home + "/.local/bin");
    candidates.insert(candidates.end(), serverPaths.begin(), serverPaths.end());
    return candidates;
}

std::optional<std::string> findOllamaProgram(const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates) {
        std::error_code error;
        // A folder such as "/usr/bin" becomes "/usr/bin/ollama"; anything else is tried as the
        // program itself. The error_code overloads keep a missing or unreadable path from
        // throwing, so the search just goes on to the next candidate.
        auto program = fs::is_directory(candidate, error) ? (fs::path(candidate) / "ollama").string() : candidate;
        if (fs::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0)
            return program;
    }
    return std::nullopt;
}

std::vector<std::string> LinuxOllamaInstallBackend::installedPlaces() const
{
    auto places = m_options.candidates;
    // Added last, so a program among the configured candidates is preferred to an unpacked one.
    // Both layouts are covered: the program in bin, or directly in the folder.
    if (!m_options.installDirectory.empty()) {
        places.push_back(m_options.installDirectory + "/bin");
        places.push_back(m_options.installDirectory);
    }
    return places;
}

std::optional<std::string> LinuxOllamaInstallBackend::findServer()
{
    return findOllamaProgram(installedPlaces());
}

Expected<std::string> LinuxOllamaInstallBackend::downloadArchive(const std::function<void(double fraction)>& onProgress)
{
    if (!hasArchive())
        return fail(std::string(OllamaInstaller::kNotInstalled));
    std::lock_guard one(m_archiveMutex);
    const auto& archive = *m_options.archive;
    if (text::asciiLowercased(std::string_view(archive.url).substr(0, 8)) != "https://")
        return fail(std::string(kArchiveNotHTTPS));
    auto staging = stagingPath();
    std::error_code error;
    fs::create_directories(fs::path(staging).parent_path(), error);
    // A leftover is removed before opening because the mode 0600 applies only to a file that open
    // creates.
    fs::remove(staging, error);
    base::FileDescriptor file(::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return fail("Download failed: " + systemError("open", staging).message);

    base::Sha256Hasher hasher;
    int status = 0;
    std::int64_t expected = 0;
    std::int64_t received = 0;
    // Told in steps of a tenth of a percent, not once per network read.
    std::int64_t lastStep = -1;
    std::optional<Error> writeFailure;
    auto onHead = [&](const http::ResponseHead& head) {
        status = head.status;
        expected = declaredLength(head);
        // The body of an answer other than 200 is not wanted in the staging file; the status is
        // kept for the message below.
        return head.status == 200;
    };
    auto onChunk = [&](std::string_view chunk) {
        if (auto written = base::writeAll(file.get(), chunk, staging); !written) {
            writeFailure = written.error();
            return false;
        }
        // Hashed as the chunks are written, so the file need not be read again for the check.
        hasher.update(chunk);
        received += static_cast<std::int64_t>(chunk.size());
        // Without a declared length no fraction can be told, but the bytes are still written and
        // hashed.
        if (expected <= 0 || !onProgress)
            return true;
        auto fraction = static_cast<double>(received) / static_cast<double>(expected);
        // At 12,650 of 100,000 bytes the step is 126 and is reported; at 12,690 it is still 126
        // and stays quiet; at 12,750 it becomes 127. Starting from -1 lets step 0 be reported too.
        if (auto step = static_cast<std::int64_t>(fraction * 1000); step != lastStep) {
            lastStep = step;
            onProgress(fraction);
        }
        return true;
    };
    http::RequestOptions limits { .idleTimeout = kArchiveIdleLimit,
        .absoluteTimeout = kArchiveAbsoluteLimit,
        .maxBodyBytes = kMaxArchiveBytes,
        .caFile = m_options.caFile };
    auto answer = m_options.http->streamReadingRefusals({ .method = "GET", .url = archive.url }, limits, onChunk, onHead);
    file.reset();
    // Failures from here on go through this, so a partial or mismatched download does not stay on
    // disk.
    auto failWith = [&](std::string message) -> Expected<std::string> {
        fs::remove(staging, error);
        return fail(std::move(message));
    };
    if (!answer)
        return failWith("Download failed: " + answer.error().message);
    if (writeFailure)
        return failWith("Download failed: " + writeFailure->message);
    if (status != 200)
        return failWith(fmt::format("Download failed: HTTP {}", status));
    // Compared only after the whole body has arrived, and the path is returned only on a match.
    // The configured digest is lowercased, so its letter case does not matter.
    if (hasher.finishHex() != text::asciiLowercased(archive.sha256))
        return failWith(std::string(kArchiveMismatch));
    return staging;
}

// Unpacked beside the install folder and moved into it whole, so a broken
// archive leaves no half-filled install behind and an existing folder is
// never written into.
Expected<std::string> LinuxOllamaInstallBackend::unpackArchive(const std::string& archive)
{
    if (!hasArchive())
        return fail(std::string(OllamaInstaller::kNotInstalled));
    std::lock_guard one(m_archiveMutex);
    std::error_code error;
    // Another install got there first.
    if (auto program = findOllamaProgram({ m_options.installDirectory + "/bin", m_options.installDirectory })) {
        fs::remove(archive, error);
        return *program;
    }
    // A sibling of the install folder, so the rename below stays within one parent directory. What
    // an interrupted run left there is cleared first, or its files would mix with the new ones.
    auto unpacking = m_options.installDirectory + ".unpacking";
    fs::remove_all(unpacking, error);
    fs::create_directories(unpacking, error);
    if (error)
        return fail("Unzip failed: couldn't create " + unpacking + ": " + error.message());
    auto cleanUp = [&] { fs::remove_all(unpacking, error); };
    // tar finds the archive's decompressor on PATH: the system's, whatever
    // the program's PATH holds.
    auto ran = process::run({ .program = std::string(kTarProgram),
        .arguments = { "-x", "-f", archive, "-C", unpacking, "--no-same-owner", "--no-same-permissions" },
        .environmentMode = process::EnvironmentMode::Extend,
        .environment = { { "PATH", "/usr/bin:/bin" } } });
    // Two separate failures: here tar gave no result at all, below it ran and ended with a failing
    // status, whose error text goes to the log only.
    if (!ran) {
        cleanUp();
        return fail("Unzip failed: " + ran.error().message);
    }
    if (!ran->status.success()) {
        base::KIVLog::warn("tar could not unpack the Ollama archive: " + std::string(text::trimmedWhitespace(ran->standardError)), "Ollama");
        cleanUp();
        return fail(fmt::format("Unzip failed: tar exit {}", ran->status.code));
    }
    // Checked before the rename, so an archive without a program never becomes the install folder.
    if (!findOllamaProgram({ unpacking + "/bin", unpacking })) {
        cleanUp();
        return fail(std::string(kNoProgramInArchive));
    }
    // rename replaces an empty directory but fails on one that holds files, so existing contents
    // are left alone.
    if (::rename(unpacking.c_str(), m_options.installDirectory.c_str()) != 0) {
        // The message is built before cleaning up, because the file calls in cleanUp can change
        // errno.
        auto failure = systemError("rename", m_options.installDirectory).message;
        cleanUp();
        return fail("Unzip failed: " + failure);
    }
    fs::remove(archive, error);
    // Looked up again because the path found before the rename lay in the unpacking folder.
    auto program = findOllamaProgram({ m_options.installDirectory + "/bin", m_options.installDirectory });
    if (!program)
        return fail(std::string(kNoProgramInArchive));
    return *program;
}

Expected<void> LinuxOllamaInstallBackend::startServer(const std::string& program)
{
    std::lock_guard lock(m_mutex);
    // A child that is still running is kept and `program` is ignored, so repeated calls do not
    // start a second server. One that has ended is replaced.
    if (m_server && !m_server->tryWait())
        return {};
    m_server = KIV_TRY(process::ChildProcess::spawn(
        { .program = program, .arguments = { "serve" }, .output = process::OutputMode::Inherit, .error = process::OutputMode::Inherit }));
    return {};
}

void LinuxOllamaInstallBackend::stopServer()
{
    // Declared outside the locked block, so the child is destroyed after the mutex is released and
    // a slow end does not hold up startServer.
    std::optional<process::ChildProcess> ending;
    {
        std::lock_guard lock(m_mutex);
        ending = std::exchange(m_server, std::nullopt);
    }
}

OllamaInstaller::OllamaInstaller(Options options)
    : m_options(std::move(options))
{
}

OllamaInstaller::InstallState OllamaInstaller::phase() const
{
    std::lock_guard lock(m_mutex);
    return m_phase;
}

OllamaInstaller::PullState OllamaInstaller::modelPhase() const
{
    std::lock_guard lock(m_mutex);
    return m_modelPhase;
}

std::vector<std::string> OllamaInstaller::installedModels() const
{
    std::lock_guard lock(m_mutex);
    return m_installed;
}

std::vector<std::string> OllamaInstaller::listedModels() const
{
    std::lock_guard lock(m_mutex);
    return m_listed;
}

void OllamaInstaller::setPhase(InstallState state)
{
    {
        std::lock_guard lock(m_mutex);
        m_phase = std::move(state);
    }
    // Called without the lock: a listener that reads phase() takes the same non-recursive mutex
    // and would otherwise deadlock. It runs on the thread that changed the phase, not necessarily
    // the main one.
    if (m_options.onChange)
        m_options.onChange();
}

void OllamaInstaller::setModelPhase(PullState state)
{
    {
        std::lock_guard lock(m_mutex);
        m_modelPhase = std::move(state);
    }
    if (m_options.onChange)
        m_options.onChange();
}

bool OllamaInstaller::isModelInstalled(std::string_view model) const
{
    std::lock_guard lock(m_mutex);
    // The colon must follow directly: "llama3" matches "llama3:8b" but not "llama3.1:8b". The size
    // test comes first, so the index stays within the tag.
    for (const auto& tag : m_installed)
        if (tag == model || (tag.size() > model.size() && tag.starts_with(model) && tag[model.size()] == ':'))
            return true;
    return false;
}

void OllamaInstaller::refreshInstalledModels()
{
    // A failed request counts as an empty list, so both published lists are then emptied rather
    // than left as they were.
    std::vector<std::string> listed = m_options.endpoints.tags().value_or(std::vector<std::string> {});
    std::vector<std::string> kept;
    for (const auto& name : listed)
        if (text::asciiLowercased(name).find("embed") == std::string::npos)
            kept.push_back(name);
    {
        // The request and the filtering run unlocked, so readers do not wait for the network. Both
        // lists are replaced under one lock.
        std::lock_guard lock(m_mutex);
        m_listed = std::move(listed);
        m_installed = std::move(kept);
    }
    if (m_options.onChange)
        m_options.onChange();
}

void OllamaInstaller::ensureInstalled()
{
    setPhase({ .phase = Phase::checking });
    if (m_options.endpoints.isRunning()) {
        setPhase({ .phase = Phase::alreadyInstalled });
        // The lists are filled before ready is published, so a listener that reacts to ready finds
        // the current models. The path at the end keeps the same order.
        refreshInstalledModels();
        setPhase({ .phase = Phase::ready });
        return;
    }
    auto program = m_options.backend.findServer();
    if (!program && !m_options.backend.hasArchive()) {
        setPhase({ .phase = Phase::failed, .failure = std::string(kNotInstalled) });
        return;
    }
    if (!program) {
        program = installFromArchive();
        // Returns without setting a phase, since installFromArchive has already published the
        // failure.
        if (!program)
            return;
    }
    setPhase({ .phase = Phase::launching });
    if (auto started = m_options.backend.startServer(*program); !started) {
        setPhase({ .phase = Phase::failed, .failure = "Couldn't start Ollama: " + started.error().message });
        return;
    }
    // A successful start only means the process exists; it may not answer requests yet. After a
    // timeout the child is left running, so a retry can find it answering or go on waiting for it.
    setPhase({ .phase = Phase::waitingForDaemon });
    if (!waitForDaemon()) {
        setPhase({ .phase = Phase::failed, .failure = std::string(kDaemonTimeout) });
        return;
    }
    refreshInstalledModels();
    setPhase({ .phase = Phase::ready });
}

std::optional<std::string> OllamaInstaller::installFromArchive()
{
    setPhase({ .phase = Phase::downloading });
    // Each report replaces the whole state. Without a known size no report comes, and the phase
    // stays at downloading with progress 0.
    auto archive = m_options.backend.downloadArchive([this](double fraction) { setPhase({ .phase = Phase::downloading, .progress = fraction }); });
    if (!archive) {
        setPhase({ .phase = Phase::failed, .failure = archive.error().message });
        return std::nullopt;
    }
    setPhase({ .phase = Phase::unzipping });
    auto program = m_options.backend.unpackArchive(*archive);
    if (!program) {
        setPhase({ .phase = Phase::failed, .failure = program.error().message });
        return std::nullopt;
    }
    return *program;
}

bool OllamaInstaller::waitForDaemon()
{
    auto since = m_options.pause.epoch();
    for (int probe = 1; probe <= kDaemonProbes; ++probe) {
        if (m_options.endpoints.isRunning())
            return true;
        // No pause follows the last probe: 60 probes have 59 pauses of 500 ms, 29.5 s in all, plus
        // up to 1.5 s for each probe. A wait that returns false ends the probing at once.
        if (probe < kDaemonProbes && !m_options.pause.wait(kDaemonPause, since))
            return false;
    }
    return false;
}

void OllamaInstaller::pullModel(const std::string& model)
{
    // Held for the whole pull, so a second caller blocks here until the first is done. The getters
    // use the other mutex and stay responsive meanwhile.
    std::lock_guard one(m_pulling);
    if (!OllamaEndpoints::isValidModelName(model)) {
        setModelPhase({ .phase = PullPhase::failed, .model = model, .failure = std::string(OllamaEndpoints::kInvalidModelName) });
        return;
    }
    setModelPhase({ .phase = PullPhase::pulling, .model = model, .status = std::string(kPullStarting) });
    auto pulled = m_options.endpoints.pull(model, [&](const OllamaPullProgress& progress) {
        // `percent` holds a fraction from the progress line, not a value out of 100. Since the
        // state is replaced whole, a line with no total sets it back to 0 even if the line before
        // gave 0.25.
        setModelPhase({ .phase = PullPhase::pulling, .model = model, .percent = progress.fraction, .status = progress.status });
    });
    if (!pulled) {
        setModelPhase({ .phase = PullPhase::failed, .model = model, .failure = pulled.error().message });
        return;
    }
    // Published before the lists are read anew, so a listener reacting to complete may still see
    // the old ones; the refresh then notifies again.
    setModelPhase({ .phase = PullPhase::complete, .model = model, .percent = 1 });
    refreshInstalledModels();
}

bool OllamaInstaller::deleteModel(const std::string& model)
{
    // A refused or failed deletion leaves the lists as they were and notifies nobody.
    if (!m_options.endpoints.remove(model))
        return false;
    refreshInstalledModels();
    return true;
}

} // namespace kiv::onboarding
