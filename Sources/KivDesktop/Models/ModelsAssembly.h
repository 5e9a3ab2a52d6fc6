#pragma once

#include "KivBase/Error.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <QMetaObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::brain {
class Brain;
}
namespace kiv::models {
class LocalModelNotice;
}

namespace kiv::desktop {

class AgentRegistryClient;
class OnboardingAssembly;

// The Models app in place of its row of the built-in table, each page with
// an installer of its own over the program's one Ollama address and
// supervised server; and the brain's local-model switch that "Use" and the
// companion modes route ask for: the running brain loads the model, the
// choice is stored as the preferred local model, and every open page hears
// of it on the main thread. The pages' cloud keys go to the brain's key
// manager, the one store the providers read.
class ModelsAssembly {
public:
    static constexpr std::string_view kOllamaWebHostKey = "kiv.ollama.web-host";
    static constexpr std::string_view kDefaultOllamaWebHost = "ollama.com";
    // The hosts of the licence and billing links, each a setting.
    static constexpr std::string_view kCodeHostKey = "kiv.models.license-host.code";
    static constexpr std::string_view kMistralHostKey = "kiv.models.license-host.mistral";
    static constexpr std::string_view kGoogleAIHostKey = "kiv.models.license-host.google-ai";
    static constexpr std::string_view kBillingHostKey = "kiv.models.billing-host";
    static constexpr std::string_view kDefaultBillingHost = "console.anthropic.com";

    ModelsAssembly(DesktopCore& core, const HostsParts& hosts, OnboardingAssembly& onboarding);
    ~ModelsAssembly();
    ModelsAssembly(const ModelsAssembly&) = delete;
    ModelsAssembly& operator=(const ModelsAssembly&) = delete;

    models::LocalModelNotice& notice() { return *m_notice; }

private:
    // Runs on the thread of whoever asks: the gateway's, or a page's worker.
    void applyLocalModel(const std::string& model);
    QObject* makeViewModel();
    // The model the selected agent's next turn runs on; main thread.
    std::string answeringModel() const;
    std::string hostSetting(std::string_view key, std::string_view fallback) const;
    // Runs on a page's worker: lays `changes` over a fresh read and writes that.
    Expected<void> saveAPIKeys(const std::map<std::string, std::string>& changes);

    DesktopCore& m_core;
    // The agents, whose one in use a "Use" gives its model.
    AgentRegistryClient& m_agents;
    OnboardingAssembly& m_onboarding;
    std::unique_ptr<models::LocalModelNotice> m_notice;
    // The host's brain as other threads may read it; weak, so it never
    // keeps a brain the host let go.
    std::mutex m_brainMutex;
    std::weak_ptr<brain::Brain> m_runningBrain;
    QMetaObject::Connection m_brainChanged;
    QMetaObject::Connection m_answeringChanged;
    // One read-and-write of the keys at a time, whichever page saves.
    std::mutex m_keysMutex;
};

} // namespace kiv::desktop
