import QtQuick
import QtQuick.Controls

// The application menu, opened from the title bar's wordmark: the same
// entries as the tray icon's menu.
Menu {
    id: menu

    property QtObject content: null

    objectName: "kiv.appMenu"
    onAboutToShow: if (content) content.refresh()

    MenuItem { objectName: "kiv.appMenu.status"; text: menu.content ? menu.content.statusLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { text: "Show Kiv"; onTriggered: menu.content.showMainWindow() }
    Action { text: "New Chat"; shortcut: "Ctrl+Shift+N"; onTriggered: menu.content.newChat() }
    Action { text: menu.content ? menu.content.walkieTalkieLabel : ""; shortcut: "Ctrl+Shift+W"; onTriggered: menu.content.toggleWalkieTalkie() }
    Action { text: "Modules…"; shortcut: "Ctrl+Shift+A"; onTriggered: menu.content.openModules() }
    Action { text: "Show Logs"; shortcut: "Ctrl+Shift+L"; onTriggered: menu.content.showLogs() }
    MenuSeparator { }
    MenuItem { objectName: "kiv.appMenu.agent"; text: menu.content ? menu.content.agentLabel : ""; enabled: false }
    MenuItem { objectName: "kiv.appMenu.model"; text: menu.content ? menu.content.modelLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { objectName: "kiv.appMenu.memories"; text: menu.content ? menu.content.memoryStatsLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { text: "Quit Kiv"; onTriggered: menu.content.quit() }
}
