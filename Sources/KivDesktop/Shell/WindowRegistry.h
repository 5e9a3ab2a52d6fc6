#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace kiv::chat {
class ChatViewModel;
}

namespace kiv::desktop {

class DesktopState;

// The open main windows, each with its chat session and shell state: whose
// chat session belongs to the focused window, and which main window the
// keyboard is in, whose workbench strip and shortcuts a window-independent
// command acts on. It also holds the once-per-process start-up guard of the
// main window. Main thread only.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    using KeyChangeHandler = std::function<void(const std::shared_ptr<chat::ChatViewModel>&)>;

    struct Entry {
        QPointer<QWindow> window;
        std::shared_ptr<chat::ChatViewModel> chatVM;
        QPointer<DesktopState> desktopState;
    };

    // Follows the application's focus window from creation on.
    explicit WindowRegistry(QObject* parent = nullptr);

    bool didBoot { false };
    KeyChangeHandler keyChangeHandler;

    const std::vector<Entry>& entries() const { return m_entries; }

    // Adds the window, replacing an earlier entry of it and dropping entries
    // of closed windows; the handler hears of the first window and of a
    // window that has the focus.
    void registerWindow(QWindow* window, std::shared_ptr<chat::ChatViewModel> chatVM, DesktopState* desktopState);
    // Drops the window's entry and those of closed windows.
    void removeWindow(QWindow* window);
    // The main window the keyboard is in: the focused one, the one a focused
    // window of its own belongs to (its workbench panel), else the one that
    // had the keyboard last (from the walkie-talkie, Logs or a sheet's
    // window); null with no main window open.
    Q_INVOKABLE QWindow* keyboardMainWindow() const;
    Q_INVOKABLE void toggleActiveWorkbench();
    Q_INVOKABLE void setActiveWorkbenchVisible(bool visible);

private:
    void handleKeyChange(QWindow* window);
    const Entry* keyboardEntry() const;
    DesktopState* activeDesktopState() const;
    void sweep(QWindow* window);

    std::vector<Entry> m_entries;
    QPointer<QWindow> m_lastFocused;
};

} // namespace kiv::desktop
