#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivWorkbench/BarLayoutStore.h"
#include "KivWorkbench/BarShortcutStore.h"
#include "KivWorkbench/ShortcutCapture.h"
#endif

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWindow;

namespace kiv::desktop {

class AgentRegistryClient;
class BarCluster;
class LLMCatalog;
class RecordingState;

// What the bar's right end and its record slot reach beyond the window.
struct BarServices {
    AgentRegistryClient& agents;
    LLMCatalog& catalog;
    // Whether the setup model's file is in place.
    std::function<bool()> bundledInstalled;
    RecordingState& recording;
};

// The workbench bar of one main window: its slots and key combinations,
// the actions every slot and combination runs, and the window snapshot the
// snapshot action puts with the next message. The combinations answer while
// the main window or the workbench's panel has the keyboard. Main thread only.
class WorkbenchBar : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* layout READ layoutObject CONSTANT)
    Q_PROPERTY(QObject* shortcuts READ shortcutsObject CONSTANT)
    Q_PROPERTY(QObject* capture READ captureObject CONSTANT)
    Q_PROPERTY(QObject* cluster READ clusterObject CONSTANT)
    Q_PROPERTY(QObject* recording READ recordingObject CONSTANT)
    Q_PROPERTY(QVariantList installedApps READ installedApps NOTIFY installedAppsChanged)
    Q_PROPERTY(QString activeAppID READ activeAppID NOTIFY activeAppChanged)

public:
    static constexpr std::string_view kMemoryAppID = "kiv.memory";
    static constexpr std::string_view kCanvasAppID = "ai.qavo.apps.canvas";
    static constexpr std::string_view kModuleMakerAppID = "kiv.didodura";
    static constexpr std::string_view kSnapshotFailed = "[SNAPSHOT] capture failed — no renderable window";

    WorkbenchBar(DesktopCore& core, const ShellParts& shell, const MainWindowParts& window, const BarServices& services,
        QObject* parent = nullptr);
    ~WorkbenchBar() override;

    workbench::BarLayoutStore& layout() { return *m_layout; }
    workbench::BarShortcutStore& shortcuts() { return *m_shortcuts; }
    BarCluster& cluster() { return *m_cluster; }
    // The panel's window joins the main window in taking the combinations.
    void listenTo(QWindow& window);

    // Runs what a slot of that kind does; an unknown kind does nothing.
    Q_INVOKABLE void dispatch(const QString& kind);
    // Brings the app forward; nothing when it is in front already.
    Q_INVOKABLE void toggleApp(const QString& id);
    Q_INVOKABLE void togglePanel(const QString& panel);
    // The focused window as PNG, attached to the next message; without a
    // window to draw, only the log line.
    Q_INVOKABLE void snapshot();
    // A custom slot's app, or nothing when no such app is installed.
    Q_INVOKABLE QVariantMap installedApp(const QString& id) const;

    QVariantList installedApps() const { return m_installedApps; }
    QString activeAppID() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void installedAppsChanged();
    void activeAppChanged();

private:
    QObject* layoutObject() { return m_layout.get(); }
    QObject* shortcutsObject() { return m_shortcuts.get(); }
    QObject* captureObject() { return m_capture.get(); }
    QObject* clusterObject();
    QObject* recordingObject();
    void reloadInstalledApps();
    std::optional<workbench::BarItemKind> kindFor(const QKeyEvent& event) const;
    static std::optional<std::string> windowPNG();

    DesktopCore& m_core;
    ShellParts m_shell;
    MainWindowParts m_window;
    BarServices m_services;
    std::unique_ptr<workbench::BarLayoutStore> m_layout;
    std::unique_ptr<workbench::BarShortcutStore> m_shortcuts;
    std::unique_ptr<workbench::ShortcutCapture> m_capture;
    std::unique_ptr<BarCluster> m_cluster;
    std::vector<QPointer<QWindow>> m_listened;
    QVariantList m_installedApps;
    notify::ObserverToken m_installedWatch;
};

} // namespace kiv::desktop
