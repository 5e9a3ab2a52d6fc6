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
    // An entry whose part is not in the desktop yet is greyed out and says why on hover.
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.newChat"
        action: Action { text: "New Chat"; shortcut: "Ctrl+Shift+N"; enabled: !!menu.content && menu.content.newChatAvailable; onTriggered: menu.content.newChat() }
        hint: menu.content ? menu.content.newChatHint : ""
    }
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.walkieTalkie"
        action: Action {
            text: menu.content ? menu.content.walkieTalkieLabel : ""; shortcut: "Ctrl+Shift+W"
            enabled: !!menu.content && menu.content.walkieTalkieAvailable; onTriggered: menu.content.toggleWalkieTalkie()
        }
        hint: menu.content ? menu.content.walkieTalkieHint : ""
    }
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.modules"
        action: Action { text: "Modules…"; shortcut: "Ctrl+Shift+A"; enabled: !!menu.content && menu.content.modulesAvailable; onTriggered: menu.content.openModules() }
        hint: menu.content ? menu.content.modulesHint : ""
    }
    Action { text: "Show Logs"; shortcut: "Ctrl+Shift+L"; onTriggered: menu.content.showLogs() }
    MenuSeparator { }
    MenuItem { objectName: "kiv.appMenu.agent"; text: menu.content ? menu.content.agentLabel : ""; enabled: false }
    MenuItem { objectName: "kiv.appMenu.model"; text: menu.content ? menu.content.modelLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { objectName: "kiv.appMenu.memories"; text: menu.content ? menu.content.memoryStatsLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { text: "Quit Kiv"; onTriggered: menu.content.quit() }
}
