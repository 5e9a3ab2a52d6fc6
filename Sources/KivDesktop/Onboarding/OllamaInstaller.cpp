#include "KivOnboarding/OllamaInstaller.h"

#include "KivBase/Environment.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <filesystem>
#include <unistd.h>

namespace kiv::onboarding {

namespace fs = std::filesystem;

LinuxOllamaInstallBackend::LinuxOllamaInstallBackend(std::vector<std::string> candidates)
    : m_candidates(std::move(candidates))
{
}

LinuxOllamaInstallBackend::~LinuxOllamaInstallBackend() = default;

std::vector<std::string> LinuxOllamaInstallBackend::candidatesFor(const std::string& home, const std::vector<std::string>& serverPaths)
{
    std::vector<std::string> candidates;
    if (auto path = base::environmentValue("PATH"))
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
        auto program = fs::is_directory(candidate, error) ? (fs::path(candidate) / "ollama").string() : candidate;
        if (fs::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0)
            return program;
    }
    return std::nullopt;
}

std::optional<std::string> LinuxOllamaInstallBackend::findServer()
{
    return findOllamaProgram(m_candidates);
}

Expected<void> LinuxOllamaInstallBackend::startServer(const std::string& program)
{
    std::lock_guard lock(m_mutex);
    if (m_server && !m_server->tryWait())
        return {};
    m_server = KIV_TRY(process::ChildProcess::spawn(
        { .program = program, .arguments = { "serve" }, .output = process::OutputMode::Inherit, .error = process::OutputMode::Inherit }));
    return {};
}

void LinuxOllamaInstallBackend::stopServer()
{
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

void OllamaInstaller::setPhase(InstallState state)
{
    {
        std::lock_guard lock(m_mutex);
        m_phase = std::move(state);
    }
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
    for (const auto& tag : m_installed)
        if (tag == model || (tag.size() > model.size() && tag.starts_with(model) && tag[model.size()] == ':'))
            return true;
    return false;
}

void OllamaInstaller::refreshInstalledModels()
{
    std::vector<std::string> kept;
    if (auto listed = m_options.endpoints.tags())
        for (auto& name : *listed)
            if (text::asciiLowercased(name).find("embed") == std::string::npos)
                kept.push_back(std::move(name));
    {
        std::lock_guard lock(m_mutex);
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
        refreshInstalledModels();
        setPhase({ .phase = Phase::ready });
        return;
    }
    auto program = m_options.backend.findServer();
    if (!program) {
        setPhase({ .phase = Phase::failed, .failure = std::string(kNotInstalled) });
        return;
    }
    setPhase({ .phase = Phase::launching });
    if (auto started = m_options.backend.startServer(*program); !started) {
        setPhase({ .phase = Phase::failed, .failure = "Couldn't start Ollama: " + started.error().message });
        return;
    }
    setPhase({ .phase = Phase::waitingForDaemon });
    if (!waitForDaemon()) {
        setPhase({ .phase = Phase::failed, .failure = std::string(kDaemonTimeout) });
        return;
    }
    refreshInstalledModels();
    setPhase({ .phase = Phase::ready });
}

bool OllamaInstaller::waitForDaemon()
{
    auto since = m_options.pause.epoch();
    for (int probe = 1; probe <= kDaemonProbes; ++probe) {
        if (m_options.endpoints.isRunning())
            return true;
        if (probe < kDaemonProbes && !m_options.pause.wait(kDaemonPause, since))
            return false;
    }
    return false;
}

void OllamaInstaller::pullModel(const std::string& model)
{
    std::lock_guard one(m_pulling);
    if (!OllamaEndpoints::isValidModelName(model)) {
        setModelPhase({ .phase = PullPhase::failed, .model = model, .failure = std::string(OllamaEndpoints::kInvalidModelName) });
        return;
    }
    setModelPhase({ .phase = PullPhase::pulling, .model = model, .status = std::string(kPullStarting) });
    auto pulled = m_options.endpoints.pull(model, [&](const OllamaPullProgress& progress) {
        setModelPhase({ .phase = PullPhase::pulling, .model = model, .percent = progress.fraction, .status = progress.status });
    });
    if (!pulled) {
        setModelPhase({ .phase = PullPhase::failed, .model = model, .failure = pulled.error().message });
        return;
    }
    setModelPhase({ .phase = PullPhase::complete, .model = model, .percent = 1 });
    refreshInstalledModels();
}

bool OllamaInstaller::deleteModel(const std::string& model)
{
    if (!m_options.endpoints.remove(model))
        return false;
    refreshInstalledModels();
    return true;
}

} // namespace kiv::onboarding
