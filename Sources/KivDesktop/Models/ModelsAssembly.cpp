/*
 * Connects the Models page to the running brain, the agent list, the settings and the key store.
 * The constructor installs a slot for switching the local model and registers the app, whose view
 * models are made on request. A switch goes from a page or the gateway through that slot to the
 * brain, is then stored as the preference, and ends with a refresh of the agents on the main
 * queue. Two mutexes guard what several threads touch: the pointer to the brain and the saving of
 * keys. The callbacks capture this assembly, so it has to outlive the pages that use them.
 */
#include "KivDesktop/Models/ModelsAssembly.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivConfig/KeychainManager.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivModels/CloudKeys.h"
#include "KivModels/ModelsPageModel.h"
#include "KivText/Text.h"

#include <QPointer>

namespace kiv::desktop {

ModelsAssembly::ModelsAssembly(DesktopCore& core, const HostsParts& hosts, OnboardingAssembly& onboarding)
    : m_core(core)
    , m_agents(hosts.services.agentRegistry())
    , m_onboarding(onboarding)
    , m_notice(std::make_unique<models::LocalModelNotice>())
{
    auto& host = hosts.brainHost;
    auto follow = [this, &host] {
        std::lock_guard lock(m_brainMutex);
        m_runningBrain = host.brain();
    };
    // The signal reports only later changes, so a brain that already runs is picked up by this
    // direct call.
    follow();
    m_brainChanged = QObject::connect(&host, &BrainHost::brainChanged, m_notice.get(), follow);
    // The gateway's list names the model each agent's next turn runs on;
    // the page marks the selected agent's, as the bar names it.
    m_answeringChanged = QObject::connect(&m_agents, &AgentRegistryClient::selectedChanged, m_notice.get(),
        [this] { Q_EMIT m_notice->changed(QString::fromStdString(answeringModel())); });
    // Only this one slot is set; the other desktop mode slots are left as they are.
    core.desktopMode.updateSlots([this](brain::DesktopModeSlots& slots) {
        slots.applyLocalModel = [this](const std::string& model) { applyLocalModel(model); };
    });
    core.hooks.ownApps.emplace_back("kiv.models", [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = "kiv.models",
                                                   .displayName = "Models",
                                                   .icon = "cube.transparent",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Models/ModelsAppView.qml" },
            m_core.mainQueue, m_core.controls, nullptr, [this] { return makeViewModel(); });
    });
}

// The gateway may call the slot until the brain stops, which happens
// before this assembly goes; it is emptied all the same.
ModelsAssembly::~ModelsAssembly()
{
    // Both handlers capture this, and their context object, the notice, is declared before the
    // brain mutex and so destroyed after it. Cutting the connections first keeps a late signal
    // from reaching members that are already gone.
    QObject::disconnect(m_brainChanged);
    QObject::disconnect(m_answeringChanged);
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& slots) { slots.applyLocalModel = {}; });
}

void ModelsAssembly::applyLocalModel(const std::string& model)
{
    std::string name(text::trimmed(model, text::kSpacesAndTabs));
    if (name.empty())
        return;
    // The lock covers just the copy of the pointer, so a slow model switch does not hold up the
    // handler that follows brain changes. The shared pointer keeps the brain alive until this call
    // is done, even if the host lets go of it meanwhile.
    std::shared_ptr<brain::Brain> running;
    {
        std::lock_guard lock(m_brainMutex);
        running = m_runningBrain.lock();
    }
    // Returning here also skips the setting below, so a choice made while no brain runs is not
    // remembered.
    if (!running) {
        base::KIVLog::warn("no brain runs to switch the local model to " + name, "Models");
        return;
    }
    // The setup model is the desktop's own: the local server is never asked to load it.
    if (name == brain::DesktopModeBridge::setupBrainModelID)
        m_core.desktopMode.setCurrentLocalModelMirror(name);
    else
        running->setActiveLocalModel(name);
    // The settings domain guards itself.
    if (auto stored = m_core.settings.setString(KivAppDelegate::kPreferredLocalModelKey, name); !stored)
        base::KIVLog::warn("could not store the preferred local model: " + stored.error().message, "Models");
    // An agent without a model of its own runs the local model in use: the
    // list is read again, and its answering model with it.
    m_core.mainQueue.post([agents = QPointer<AgentRegistryClient>(&m_agents)] {
        // The task may run after the client is destroyed; the QPointer is null by then and the
        // refresh is dropped.
        if (agents)
            agents->changedElsewhere();
    });
}

std::string ModelsAssembly::answeringModel() const
{
    // With no agent selected the answer is an empty string, which the notice passes on like any
    // model name.
    const auto& inUse = m_agents.selected();
    return inUse ? modelThatAnswers(*inUse) : std::string();
}

std::string ModelsAssembly::hostSetting(std::string_view key, std::string_view fallback) const
{
    // A setting that is missing and one stored as an empty string both lead to the fallback, so
    // clearing a host restores its default.
    auto host = m_core.settings.stringForKey(key).value_or("");
    return host.empty() ? std::string(fallback) : host;
}

Expected<void> ModelsAssembly::saveAPIKeys(const std::map<std::string, std::string>& changes)
{
    auto* keys = m_core.shared->apiKeys.get();
    if (!keys)
        return fail("No key store is open; the keys were not saved.");
    // The lock must span both the read and the write. If two pages read the same set and each
    // wrote its own merge, the later write would undo the earlier page's change.
    std::lock_guard lock(m_keysMutex);
    // A failed read leaves with its error before anything is written; going on with an empty set
    // would replace all stored keys with just the changes.
    auto stored = KIV_TRY(keys->readAllAPIKeys());
    return keys->setAllAPIKeys(models::mergedKeys(std::move(stored), changes));
}

QObject* ModelsAssembly::makeViewModel()
{
    auto& core = m_core;
    // Has no parent, so whoever asked for the view model takes ownership. The host settings are
    // read once, here, so a changed host shows up only in pages made afterwards.
    return new models::ModelsPageModel({ .endpoints = m_onboarding.ollamaEndpoints(),
        .backend = m_onboarding.ollamaBackend(),
        .mainQueue = core.mainQueue,
        .scheduler = core.scheduler,
        .answeringModel = [this] { return answeringModel(); },
        .applyLocalModel =
            [&mode = core.desktopMode](const std::string& model) {
                // The slot is looked up at each call, not when the page is made, so after the
                // destructor empties it a "Use" does nothing. The copy in apply also stays
                // callable if the slot is cleared meanwhile.
                if (auto apply = mode.slots().applyLocalModel)
                    apply(model);
            },
        .chooseForAgentInUse =
            [agents = &m_agents](const std::string& model, models::ModelsPageModel::Dependencies::Answered answered) {
                const auto& inUse = agents->selected();
                if (!inUse) {
                    // Without a selected agent there is nothing to update, and the page gets the
                    // same answer as for a change that was not refused.
                    answered(std::nullopt);
                    return;
                }
                // Both callbacks may run after this lambda has returned, so they share the reason
                // on the heap. The refusal callback only stores it, and the completion callback
                // gives the page its single answer: the reason, or nothing when there was no
                // refusal.
                auto refusal = std::make_shared<std::optional<std::string>>();
                agents->updateModel(
                    inUse->id, model, [refusal, answered] { answered(*refusal); },
                    [refusal](const std::string& reason) { *refusal = reason; });
            },
        .setupModelInstalled = [brain = &m_onboarding.setupBrain()] { return brain->isModelInstalled(); },
        .readCloudAPIKeys = [keys = core.shared->apiKeys.get()]() -> Expected<models::ModelsPageModel::Keys> {
            // A missing key store reads as no keys, so the page can still open; saving without one
            // is an error in saveAPIKeys.
            if (!keys)
                return models::ModelsPageModel::Keys {};
            return keys->readAllAPIKeys();
        },
        .saveCloudAPIKeys = [this](const models::ModelsPageModel::Keys& changes) { return saveAPIKeys(changes); },
        .openURL =
            [opener = &core.urlOpener](const std::string& url) {
                auto opened = opener->open(url);
                // The failure is logged and also returned, so the page can react to it.
                if (!opened)
                    base::KIVLog::warn(opened.error().message, "Models");
                return opened;
            },
        .notice = m_notice.get(),
        .ollamaWebHost = hostSetting(kOllamaWebHostKey, kDefaultOllamaWebHost),
        .licenseHosts = { .codeHost = hostSetting(kCodeHostKey, models::LicenseHosts {}.codeHost),
            .mistralHost = hostSetting(kMistralHostKey, models::LicenseHosts {}.mistralHost),
            .googleAIHost = hostSetting(kGoogleAIHostKey, models::LicenseHosts {}.googleAIHost) },
        .billingHost = hostSetting(kBillingHostKey, kDefaultBillingHost) });
}

} // namespace kiv::desktop
