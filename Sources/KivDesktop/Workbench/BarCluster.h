#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivUserDefaults/UserDefaults.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace kiv::brain {
class DesktopModeBridge;
}

namespace kiv::desktop {

class AgentRegistryClient;
class LLMCatalog;
struct ModelMenuInputs;

// The active agent as every picker shows it (the workbench bar's, the
// walkie-talkie's): its name, the help that says so, the first agents with
// the active one among them and checked, how many more the Agents app
// lists, and a pick. One home, so no surface names another agent than the
// one that answers. Main thread only.
class AgentPicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAgents READ hasAgents NOTIFY agentsChanged)
    Q_PROPERTY(QString agentLabel READ agentLabel NOTIFY agentsChanged)
    Q_PROPERTY(QString agentHelp READ agentHelp NOTIFY agentsChanged)
    Q_PROPERTY(QVariantList agentItems READ agentItems NOTIFY agentsChanged)
    Q_PROPERTY(int unshownAgents READ unshownAgents NOTIFY agentsChanged)

public:
    static constexpr std::string_view kLeadAgentName = "Vello";
    // A menu holds this many agents at most, however many exist: its cost
    // follows what it shows, and the Agents app finds the rest.
    static constexpr std::size_t kShownAgents = 12;

    explicit AgentPicker(AgentRegistryClient& agents, QObject* parent = nullptr);

    bool hasAgents() const;
    QString agentLabel() const;
    QString agentHelp() const;
    // {"text": name, "id", "checked": whether it is the active one, "index": its
    // place in the whole list}, in the list's order: the first
    // `kShownAgents`, the active one in place of the last when it is not
    // among them.
    QVariantList agentItems() const;
    // The agents the menus leave out.
    int unshownAgents() const;
    // The agent at that place of the whole list, when it is still listed.
    Q_INVOKABLE void selectAgent(int index);

Q_SIGNALS:
    void agentsChanged();

private:
    AgentRegistryClient& m_agents;
};

// The right end of the workbench bar: the three companion-mode toggles
// (phone mirror, route to the coding agent, walkie-talkie window), the agent
// picker and the model picker with its switches. The toggles follow the
// desktop-mode bridge, whoever changed it (the gateway, the walkie-talkie's
// hot key). Main thread only.
class BarCluster : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool iosMirrorActive READ iosMirrorActive NOTIFY modesChanged)
    Q_PROPERTY(bool routeToCC READ routeToCC NOTIFY modesChanged)
    Q_PROPERTY(bool walkieTalkieVisible READ walkieTalkieVisible NOTIFY modesChanged)
    Q_PROPERTY(bool hasAgents READ hasAgents NOTIFY agentsChanged)
    Q_PROPERTY(QString agentLabel READ agentLabel NOTIFY agentsChanged)
    Q_PROPERTY(QString agentHelp READ agentHelp NOTIFY agentsChanged)
    Q_PROPERTY(QVariantList agentItems READ agentItems NOTIFY agentsChanged)
    Q_PROPERTY(int unshownAgents READ unshownAgents NOTIFY agentsChanged)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY modelChanged)
    Q_PROPERTY(QString modelHelp READ modelHelp NOTIFY modelChanged)
    Q_PROPERTY(QString modelWarning READ modelWarning NOTIFY modelChanged)
    Q_PROPERTY(QVariantList modelSections READ modelSections NOTIFY modelChanged)
    Q_PROPERTY(QString modelNotice READ modelNotice NOTIFY modelNoticeChanged)

public:
    static constexpr std::string_view kPreferredLocalModelKey = "kiv.local.preferred-model";
    static constexpr std::chrono::milliseconds kNoticeDuration { 3500 };

    struct Dependencies {
        brain::DesktopModeBridge& bridge;
        defaults::UserDefaults settings;
        AgentRegistryClient& agents;
        LLMCatalog& catalog;
        // Whether the setup model's file is in place.
        std::function<bool()> bundledInstalled;
        // The cloud providers with a stored or set key, by their catalogue
        // names. Blocking (the keychain): called off the main thread.
        std::function<std::set<std::string>()> keyedProviders;
        MainQueue& mainQueue;
        Scheduler& scheduler;
    };

    explicit BarCluster(Dependencies dependencies, QObject* parent = nullptr);
    ~BarCluster() override;

    bool iosMirrorActive() const { return m_iosMirror; }
    bool routeToCC() const { return m_routeToCC; }
    bool walkieTalkieVisible() const { return m_walkieTalkieVisible; }
    bool hasAgents() const;
    QString agentLabel() const;
    QString agentHelp() const;
    QVariantList agentItems() const;
    int unshownAgents() const;
    QString modelLabel() const;
    QString modelHelp() const;
    QString modelWarning() const;
    // Read afresh each time: the setup model may have been installed since.
    QVariantList modelSections() const;
    QString modelNotice() const { return m_modelNotice; }

    Q_INVOKABLE void toggleIOSMirror();
    Q_INVOKABLE void toggleRoute();
    Q_INVOKABLE void toggleWalkieTalkie();
    // The agent at that place of the list, when it is still listed.
    Q_INVOKABLE void selectAgent(int index);
    // An item of `modelSections`, by its pick and model, which stay right
    // while the catalogue changes under an open menu.
    Q_INVOKABLE void pickModel(const QString& pick, const QString& model);
    // The menu is about to show: its sections are read again, and the
    // stored keys, so a key pasted since enables its models.
    Q_INVOKABLE void refreshModelMenu();
    // A menu of the bar opened or closed in `window`. While one is open,
    // Escape pressed in any window of the program, or a press in another
    // window than the menu's, asks every bar menu to close: a menu hears
    // only its own window, and the X keyboard may be on another.
    Q_INVOKABLE void menuShown(QObject* window);
    Q_INVOKABLE void menuHidden();

    bool eventFilter(QObject* watched, QEvent* event) override;

    void setModel(const std::string& id);
    void setBundledModel();
    void setLocalModel(const std::string& name);
    void wakeOllama();

Q_SIGNALS:
    void modesChanged();
    void agentsChanged();
    void modelChanged();
    void modelNoticeChanged();
    void menusMustClose();

private:
    void readModes();
    std::string currentModel() const;
    ModelMenuInputs menuInputs() const;
    // Through the brain's model choice; `kept` runs once it stored the model.
    void storeModel(const std::string& agentID, const std::string& model, std::function<void()> kept = {});
    void showNotice(const QString& notice);
    void readKeyedProviders();

    Dependencies m_deps;
    AgentPicker m_agentPicker { m_deps.agents };
    bool m_iosMirror { false };
    bool m_routeToCC { false };
    bool m_walkieTalkieVisible { false };
    QString m_modelNotice;
    int m_menusShown { 0 };
    QPointer<QObject> m_menuWindow;
    ScheduledCall m_noticeEnd;
    std::uint64_t m_modesObserver { 0 };
    // Lets the bridge's observer, called on any thread, reach this object
    // only while it lives.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::set<std::string> m_keyedProviders;
    // Last: its threads end before the members they reach.
    BackgroundWork m_work { m_deps.mainQueue };
};

} // namespace kiv::desktop
