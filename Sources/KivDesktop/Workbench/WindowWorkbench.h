#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

class QAbstractNativeEventFilter;

#include <memory>

class QQuickWindow;

namespace kiv::theme {
class Theme;
}
namespace kiv::workbench {
class QtWorkbenchMainWindow;
class QtWorkbenchPanelWindow;
class WorkbenchActions;
class WorkbenchPanelController;
}

namespace kiv::desktop {

class MessageInputRowModel;
class PanelShape;
class WorkbenchBar;
struct BarServices;

// One main window's workbench: its panel controller attached to the window
// at once, and the panel made from the workbench's views once the shell has
// handed over from its splash and onboarding.
class WindowWorkbench : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPanelQml = "qrc:/Kiv/Workbench/WorkbenchPanelWindow.qml";

    WindowWorkbench(DesktopCore& core, const ShellParts& shell, const MainWindowParts& window, const VoiceParts& voice, const BarServices& barServices);
    ~WindowWorkbench() override;

    workbench::WorkbenchPanelController& controller() { return *m_controller; }
    QQuickWindow* panelWindow() const { return m_panelWindow.get(); }
    WorkbenchBar& bar() { return *m_bar; }
    MessageInputRowModel& inputRow() { return *m_inputRow; }

private:
    void installWhenReady();
    void install();
    void followVisibility();
    QQuickItem* findOverlay() const;
    void watchOverlay();
    void followPopups();
    bool isModalPopupOpen() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool standsAside() const;
    void wireDrops(QQuickItem& content);
    void showOnCanvas(const QString& messageId, const QString& attachmentId);
    void followCover(QQuickItem& content);
    Q_SLOT void publishCover();

    DesktopCore& m_core;
    theme::Theme& m_theme;
    MainWindowParts m_window;
    BackgroundWork m_work;
    std::unique_ptr<workbench::QtWorkbenchMainWindow> m_mainWindow;
    std::unique_ptr<workbench::WorkbenchActions> m_actions;
    std::unique_ptr<WorkbenchBar> m_bar;
    std::unique_ptr<MessageInputRowModel> m_inputRow;
    std::unique_ptr<QQuickWindow> m_panelWindow;
    std::unique_ptr<PanelShape> m_shape;
    QPointer<QQuickItem> m_overlay;
    bool m_modalPopupUp { false };
    bool m_mainBlocked { false };
    // The onboarding was up while this window waited for its panel: the
    // panel that follows it takes the keyboard for its message row, which
    // the onboarding's last card points the person to.
    bool m_followsOnboarding { false };
    std::unique_ptr<QAbstractNativeEventFilter> m_keepAbove;
    std::unique_ptr<workbench::QtWorkbenchPanelWindow> m_panel;
    // Last, so it lets go of both windows before they go.
    std::unique_ptr<workbench::WorkbenchPanelController> m_controller;
};

} // namespace kiv::desktop
