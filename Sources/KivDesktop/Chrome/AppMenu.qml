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

    // One stack without spacing, its rows as tall as their text needs and
    // its lines of state in a smaller size: the whole menu fits above the
    // docked workbench's band, so the agent and model lines are not
    // scrolled out of sight.
    readonly property int rowHeight: 26
    readonly property int stateRowHeight: 22
    readonly property int stateFontSize: 12

    // As wide as its longest line of state, within reason: the model line
    // names the model that answers and the one it stands in for.
    readonly property TextMetrics agentLine: TextMetrics { font.pixelSize: menu.stateFontSize; text: menu.content ? menu.content.agentLabel : "" }
    readonly property TextMetrics modelLine: TextMetrics { font.pixelSize: menu.stateFontSize; text: menu.content ? menu.content.modelLabel : "" }
    readonly property TextMetrics memoryLine: TextMetrics { font.pixelSize: menu.stateFontSize; text: menu.content ? menu.content.memoryStatsLabel : "" }
    readonly property real widestStateLine: Math.max(agentLine.advanceWidth, modelLine.advanceWidth, memoryLine.advanceWidth)

    objectName: "kiv.appMenu"
    topPadding: 4
    bottomPadding: 4
    implicitWidth: Math.min(460, Math.max(200, widestStateLine + 40))
    onAboutToShow: if (content) content.refresh()

    PlainMenuItem { objectName: "kiv.appMenu.status"; text: menu.content ? menu.content.statusLabel : ""; enabled: false; implicitHeight: menu.rowHeight }
    MenuSeparator { topPadding: 3; bottomPadding: 3 }
    MenuItem { text: "Show Kiv"; implicitHeight: menu.rowHeight; onTriggered: menu.content.showMainWindow() }
    // An entry whose part is not in the desktop yet is greyed out and says why on hover.
    AppMenuEntry {
        owner: menu
        implicitHeight: menu.rowHeight
        objectName: "kiv.appMenu.newChat"
        action: menu.newChatAction
        hint: menu.content ? menu.content.newChatHint : ""
    }
    AppMenuEntry {
        owner: menu
        implicitHeight: menu.rowHeight
        objectName: "kiv.appMenu.walkieTalkie"
        action: menu.walkieTalkieAction
        hint: menu.content ? menu.content.walkieTalkieHint : ""
    }
    AppMenuEntry {
        owner: menu
        implicitHeight: menu.rowHeight
        objectName: "kiv.appMenu.modules"
        action: menu.modulesAction
        hint: menu.content ? menu.content.modulesHint : ""
    }
    PlainMenuItem { action: menu.showLogsAction; implicitHeight: menu.rowHeight }
    MenuSeparator { topPadding: 3; bottomPadding: 3 }
    PlainMenuItem {
        objectName: "kiv.appMenu.agent"
        text: menu.content ? menu.content.agentLabel : ""
        enabled: false
        implicitHeight: menu.stateRowHeight
        font.pixelSize: menu.stateFontSize
    }
    PlainMenuItem {
        objectName: "kiv.appMenu.model"
        text: menu.content ? menu.content.modelLabel : ""
        enabled: false
        implicitHeight: menu.stateRowHeight
        font.pixelSize: menu.stateFontSize
    }
    MenuSeparator { topPadding: 3; bottomPadding: 3 }
    PlainMenuItem {
        objectName: "kiv.appMenu.memories"
        text: menu.content ? menu.content.memoryStatsLabel : ""
        enabled: false
        implicitHeight: menu.stateRowHeight
        font.pixelSize: menu.stateFontSize
    }
    MenuSeparator { topPadding: 3; bottomPadding: 3 }
    MenuItem { text: "Quit Kiv"; implicitHeight: menu.rowHeight; onTriggered: menu.content.quit() }
}
