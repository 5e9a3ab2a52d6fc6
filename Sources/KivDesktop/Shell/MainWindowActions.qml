import QtQuick
import QtQuick.Controls

// The application menu's entries that have shortcuts. Their shortcuts are
// the application's (ApplicationShortcuts), so they work from every Kiv
// window; the window makes these just after its first frame, so the
// controls' types are not loaded for that frame.
Item {
    id: actions

    required property QtObject menuBar

    readonly property Action newChat: Action {
        text: "New Chat"
        enabled: !!actions.menuBar && actions.menuBar.newChatAvailable
        onTriggered: actions.menuBar.newChat()
    }
    readonly property Action walkieTalkie: Action {
        text: actions.menuBar ? actions.menuBar.walkieTalkieLabel : ""
        enabled: !!actions.menuBar && actions.menuBar.walkieTalkieAvailable
        onTriggered: actions.menuBar.toggleWalkieTalkie()
    }
    readonly property Action modules: Action {
        text: "Modules…"
        enabled: !!actions.menuBar && actions.menuBar.modulesAvailable
        onTriggered: actions.menuBar.openModules()
    }
    readonly property Action showLogs: Action {
        text: "Show Logs"
        enabled: !!actions.menuBar
        onTriggered: actions.menuBar.showLogs()
    }
}
