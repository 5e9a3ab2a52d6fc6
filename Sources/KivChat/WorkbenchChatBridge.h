#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

namespace kiv::chat {

class ChatViewModel;

// The process-wide meeting point of the workbench's chat session and the
// screens that need it without owning it. Main thread only.
class WorkbenchChatBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* chatVM READ chatVMObject NOTIFY chatVMChanged)
    Q_PROPERTY(bool suppressDrawerAutoOpen READ suppressDrawerAutoOpen WRITE setSuppressDrawerAutoOpen NOTIFY suppressDrawerAutoOpenChanged)
    Q_PROPERTY(bool hideHarnessActivityStrip READ hideHarnessActivityStrip WRITE setHideHarnessActivityStrip NOTIFY hideHarnessActivityStripChanged)

public:
    static WorkbenchChatBridge& shared();

    ChatViewModel* chatVM() const;
    void attach(ChatViewModel* chatVM);

    // Shows (true) or hides (false) the workbench; filled by the main window.
    std::function<void(bool)> setWorkbenchVisible;
    // Does nothing until the main window has filled the callback.
    void setWorkbenchHidden(bool hidden);

    bool suppressDrawerAutoOpen() const { return m_suppressDrawerAutoOpen; }
    void setSuppressDrawerAutoOpen(bool value);
    bool hideHarnessActivityStrip() const { return m_hideHarnessActivityStrip; }
    void setHideHarnessActivityStrip(bool value);

Q_SIGNALS:
    void chatVMChanged();
    void suppressDrawerAutoOpenChanged();
    void hideHarnessActivityStripChanged();

private:
    WorkbenchChatBridge() = default;
    QObject* chatVMObject() const;

    QPointer<QObject> m_chatVM;
    bool m_suppressDrawerAutoOpen { false };
    bool m_hideHarnessActivityStrip { false };
};

} // namespace kiv::chat
