import QtQuick
import QtQuick.Controls

// The application menu's entries with shortcuts. The window makes them just
// after its first frame, before the menu is ever opened, so the shortcuts
// work from then on and the controls' types are not loaded for that frame.
Item {
    id: actions

    required property QtObject menuBar

    readonly property Action newChat: Action {
        text: "New Chat"; shortcut: "Ctrl+Shift+N"
        enabled: !!actions.menuBar && actions.menuBar.newChatAvailable
        onTriggered: actions.menuBar.newChat()
    }
    readonly property Action walkieTalkie: Action {
        text: actions.menuBar ? actions.menuBar.walkieTalkieLabel : ""; shortcut: "Ctrl+Shift+W"
        enabled: !!actions.menuBar && actions.menuBar.walkieTalkieAvailable
        onTriggered: actions.menuBar.toggleWalkieTalkie()
    }
    readonly property Action modules: Action {
        text: "Modules…"; shortcut: "Ctrl+Shift+A"
        enabled: !!actions.menuBar && actions.menuBar.modulesAvailable
        onTriggered: actions.menuBar.openModules()
    }
    readonly property Action showLogs: Action {
        text: "Show Logs"; shortcut: "Ctrl+Shift+L"
        enabled: !!actions.menuBar
        onTriggered: actions.menuBar.showLogs()
    }
}
