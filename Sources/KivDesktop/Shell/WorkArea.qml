import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Dock
import Kiv.Desktop

// The region that shows the app in front: the canvas zone clear of a pinned
// dock, the forging overlay's place and the dock on its edge; over them the
// app-name chip, the voice status pill and, for the canvas, its chrome bar,
// each faded out while a window recording hides the chrome. The apps lay out
// above what the docked workbench covers.
Item {
    id: area

    required property QtObject shell
    required property QtObject appHost
    required property QtObject theme
    required property QtObject dockSettings
    property QtObject chromeBar: null
    property QtObject voicePill: null
    property QtObject recording: null
    property QtObject avatar: null
    property QtObject drawerDrop: null
    property QtObject creations: null
    property QtObject creationRoutes: null
    property QtObject forging: null
    // What the docked workbench covers of the area's bottom: the apps and the
    // dock stay above it.
    property real workbenchCover: 0

    readonly property string activeAppID: appHost.activeAppID
    readonly property var insets: shell.canvasDockInsets(dockSettings.position, dockSettings.iconSize, dockSettings.autoHide)
    readonly property bool hideChrome: recording !== null && recording.hideChrome
    readonly property bool recentCreationsWanted: chromeBar !== null && creations !== null && chromeBar.showHistoryPopover
        && activeAppID === "ai.qavo.apps.canvas"
    onRecentCreationsWantedChanged: recentCreationsWanted ? recentCreations.open() : recentCreations.close()

    // The main layer.
    CanvasZone {
        id: zone
        objectName: "kiv.shell.canvasZone"
        anchors {
            fill: parent
            topMargin: area.insets.top
            leftMargin: area.insets.leading
            bottomMargin: area.insets.bottom
            rightMargin: area.insets.trailing
        }
        clip: true
        shell: area.shell
        appHost: area.appHost
        theme: area.theme
        dockSettings: area.dockSettings
        avatar: area.avatar
        drawerDrop: area.drawerDrop
        creations: area.creations
        creationRoutes: area.creationRoutes
        workbenchCover: Math.max(0, area.workbenchCover - area.insets.bottom)
    }

    // The forging overlay's place: the module forge draws here.
    ForgingPlace {
        objectName: "kiv.shell.forgingOverlay"
        anchors.fill: parent
        forging: area.forging
        theme: area.theme
    }

    DockView {
        objectName: "kiv.shell.dock"
        anchors { fill: parent; bottomMargin: edge === "bottom" ? Math.max(96, area.workbenchCover) : 0 }
        visible: edge !== "hidden"
        apps: area.shell.dockApps
        activeAppID: area.activeAppID
        position: area.dockSettings.position
        iconSize: area.dockSettings.iconSize
        autoHide: area.dockSettings.autoHide
        magnification: area.dockSettings.magnification
        recentlyInstalledID: area.shell.recentlyInstalledID
        selectAction: function (appID) { area.shell.selectApp(appID) }
        reorderAction: function (ids) { area.shell.reorderApps(ids) }
        removeAction: function (appID) { area.shell.removeApp(appID) }
        submitToStoreAction: function (appID) { area.shell.submitToStore(appID) }
    }

    // Over the main layer.
    Text {
        objectName: "kiv.shell.appNameChip"
        anchors { top: parent.top; left: parent.left; topMargin: 5; leftMargin: 25 }
        visible: text !== ""
        text: area.appHost.activeAppDisplayName
        textFormat: Text.PlainText
        font { pixelSize: 18; weight: Font.DemiBold; letterSpacing: 0.4 }
        color: area.theme.textPrimary.length > 0 ? area.theme.textPrimary[0] : "white"
        opacity: area.hideChrome ? 0 : 0.95
        enabled: !area.hideChrome
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }

    VoiceStatusPill {
        objectName: "kiv.shell.voicePill"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter }
        pill: area.voicePill
        theme: area.theme
        opacity: area.hideChrome ? 0 : 1
        enabled: !area.hideChrome
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    }

    Loader {
        objectName: "kiv.shell.chromeBar"
        anchors { top: parent.top; left: parent.left; right: parent.right; leftMargin: 110 }
        active: area.chromeBar !== null && area.shell.showsCanvasChromeBar(area.activeAppID)
        opacity: area.hideChrome ? 0 : 1
        enabled: !area.hideChrome
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        sourceComponent: CanvasChromeBar {
            bar: area.chromeBar
            theme: area.theme
        }
    }

    // The chrome bar's "Recent creations", while the canvas asks for it.
    Popup {
        id: recentCreations
        objectName: "kiv.shell.recentCreations"
        x: area.width - width - 16
        y: 44
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (area.chromeBar && area.chromeBar.showHistoryPopover) area.chromeBar.setShowHistoryPopover(false)
        background: Rectangle {
            radius: 12
            color: area.theme.sheetBackground
            border { width: 0.5; color: area.theme.cardStroke }
        }
        contentItem: RecentCreationsPopover {
            creations: area.creations
            routes: area.creationRoutes
            itemSelected: function () { area.chromeBar.setShowHistoryPopover(false) }
        }
    }
}
