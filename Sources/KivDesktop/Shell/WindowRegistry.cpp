/*
 * Keeps the open main windows in order of registration and tells keyChangeHandler which chat
 * session goes with the focused one. Registration and focus events write m_entries and
 * m_lastFocused; the workbench commands read them through keyboardEntry at the moment they are
 * called, so they still find a main window when the focus is in a panel or outside the registered
 * windows.
 */
#include "KivDesktop/Shell/WindowRegistry.h"

#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/DesktopState.h"

#include <QGuiApplication>

#include <algorithm>

namespace kiv::desktop {

WindowRegistry::WindowRegistry(QObject* parent)
    : QObject(parent)
{
    // The focus window is null while no window of the application has the focus; skipping that
    // keeps m_lastFocused and the handler's last session.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window)
            handleKeyChange(window);
    });
}

void WindowRegistry::sweep(QWindow* window)
{
    // A destroyed window leaves a null QPointer behind, so each sweep also clears those entries.
    std::erase_if(m_entries, [window](const Entry& entry) { return entry.window.isNull() || entry.window == window; });
}

void WindowRegistry::registerWindow(QWindow* window, std::shared_ptr<chat::ChatViewModel> chatVM, DesktopState* desktopState)
{
    // Sweeping before the insertion keeps one entry per window, and makes a size of 1 below mean
    // that no other window is registered.
    sweep(window);
    m_entries.push_back({ window, chatVM, desktopState });
    if ((window == QGuiApplication::focusWindow() || m_entries.size() == 1) && keyChangeHandler)
        keyChangeHandler(chatVM);
}

void WindowRegistry::removeWindow(QWindow* window)
{
    sweep(window);
}

void WindowRegistry::handleKeyChange(QWindow* window)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [window](const Entry& entry) { return entry.window == window; });
    if (found == m_entries.end())
        return;
    // Windows without an entry have returned above, so they never replace the last main window.
    m_lastFocused = window;
    if (keyChangeHandler)
        keyChangeHandler(found->chatVM);
}

const WindowRegistry::Entry* WindowRegistry::keyboardEntry() const
{
    auto entryOf = [this](QWindow* window) -> const Entry* {
        for (const auto& entry : m_entries)
            if (!entry.window.isNull() && entry.window == window)
                return &entry;
        return nullptr;
    };
    // A focused panel has no entry itself; climbing its transient parents leads to the main window
    // it belongs to.
    for (QWindow* window = QGuiApplication::focusWindow(); window; window = window->transientParent())
        if (const auto* entry = entryOf(window))
            return entry;
    if (const auto* entry = entryOf(m_lastFocused.data()))
        return entry;
    // Searching backwards picks the window registered last. The returned pointer refers into
    // m_entries and holds until the vector next changes.
    auto open = std::find_if(m_entries.rbegin(), m_entries.rend(), [](const Entry& entry) { return !entry.window.isNull(); });
    return open == m_entries.rend() ? nullptr : &*open;
}

QWindow* WindowRegistry::keyboardMainWindow() const
{
    const auto* entry = keyboardEntry();
    return entry ? entry->window.data() : nullptr;
}

DesktopState* WindowRegistry::activeDesktopState() const
{
    const auto* entry = keyboardEntry();
    return entry ? entry->desktopState.data() : nullptr;
}

void WindowRegistry::toggleActiveWorkbench()
{
    if (auto* state = activeDesktopState())
        state->setWorkbenchVisible(!state->isWorkbenchVisible());
}

void WindowRegistry::setActiveWorkbenchVisible(bool visible)
{
    if (auto* state = activeDesktopState())
        state->setWorkbenchVisible(visible);
}

} // namespace kiv::desktop

#include "moc_WindowRegistry.cpp"
