import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The application menu, opened from the title bar's wordmark: the same
// entries as the tray icon's menu.
PlainMenu {
    id: menu

    property QtObject content: null
    // The actions with shortcuts are the window's (MainWindow), so their
    // shortcuts work whether or not the menu was ever opened.
    property Action newChatAction: null
    property Action walkieTalkieAction: null
    property Action modulesAction: null
    property Action showLogsAction: null

    objectName: "kiv.appMenu"
    onAboutToShow: if (content) content.refresh()

    PlainMenuItem { objectName: "kiv.appMenu.status"; text: menu.content ? menu.content.statusLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { text: "Show Kiv"; onTriggered: menu.content.showMainWindow() }
    // An entry whose part is not in the desktop yet is greyed out and says why on hover.
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.newChat"
        action: menu.newChatAction
        hint: menu.content ? menu.content.newChatHint : ""
    }
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.walkieTalkie"
        action: menu.walkieTalkieAction
        hint: menu.content ? menu.content.walkieTalkieHint : ""
    }
    AppMenuEntry {
        owner: menu
        objectName: "kiv.appMenu.modules"
        action: menu.modulesAction
        hint: menu.content ? menu.content.modulesHint : ""
    }
    PlainMenuItem { action: menu.showLogsAction }
    MenuSeparator { }
    PlainMenuItem { objectName: "kiv.appMenu.agent"; text: menu.content ? menu.content.agentLabel : ""; enabled: false }
    PlainMenuItem { objectName: "kiv.appMenu.model"; text: menu.content ? menu.content.modelLabel : ""; enabled: false }
    MenuSeparator { }
    PlainMenuItem { objectName: "kiv.appMenu.memories"; text: menu.content ? menu.content.memoryStatsLabel : ""; enabled: false }
    MenuSeparator { }
    MenuItem { text: "Quit Kiv"; onTriggered: menu.content.quit() }
}
