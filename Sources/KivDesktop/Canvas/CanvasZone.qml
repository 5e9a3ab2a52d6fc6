import QtQuick
import Kiv.Theme
import Kiv.Desktop

// The app in front on the themed canvas background, with a drop target.
// Its identity is the app id (or "empty") and the reload token: a change
// of either builds the zone's content afresh.
Item {
    id: zone

    required property QtObject shell
    required property QtObject appHost
    required property QtObject theme
    required property QtObject dockSettings
    property QtObject avatar: null
    // The window's drop handling, which sends what is dropped to the chat.
    property QtObject drawerDrop: null
    // The creations list and its routes, for the drawer over the canvas.
    property QtObject creations: null
    property QtObject creationRoutes: null
    // What the docked workbench covers of the zone's bottom; the app keeps
    // at least the collapsed strip's room free.
    property real workbenchCover: 0

    readonly property string identity: shell.canvasZoneIdentity
    readonly property string appID: appHost.activeAppID
    readonly property bool pageLayoutActive: appID !== "" && shell.pageLayoutEnabled(appID)
    readonly property bool isDropTargeted: dropTarget.targeted

    onIdentityChanged: rebuild()
    Component.onCompleted: rebuild()

    function rebuild() {
        content.sourceComponent = undefined
        content.sourceComponent = contentComponent
    }

    // The opaque colour under the app; an app view that would paint the
    // same over its whole area is told, and leaves it out.
    readonly property color backdrop: theme.mode !== "glass" ? theme.canvasBackground : "transparent"

    // A window that clears to the canvas's colour has painted it already.
    Rectangle {
        anchors.fill: parent
        visible: zone.theme.mode !== "glass" && !(zone.Window.window && Qt.colorEqual(zone.Window.window.color, color))
        color: zone.theme.canvasBackground
    }
    VisualEffect {
        anchors.fill: parent
        visible: zone.theme.mode === "glass"
        material: zone.theme.material
        appearance: zone.theme.appearance
    }

    Loader {
        id: content
        objectName: "kiv.shell.canvasZone.content"
        anchors { fill: parent; bottomMargin: Math.max(144, zone.workbenchCover) }
    }

    Component {
        id: contentComponent
        PageLayout {
            objectName: "kiv.shell.pageLayout"
            readonly property string appID: zone.appID
            active: zone.pageLayoutActive
            dockPosition: zone.dockSettings.position
            dockAutoHide: zone.dockSettings.autoHide
            Loader {
                objectName: "kiv.shell.appView"
                anchors.fill: parent
                active: zone.appHost.activeView !== null && zone.appID !== ""
                Component.onCompleted: {
                    var app = zone.appHost.activeView
                    if (app && zone.appID !== "")
                        setSource(app.source, app.properties)
                }
                onLoaded: if (item.backdrop !== undefined) item.backdrop = Qt.binding(() => zone.backdrop)
            }
        }
    }

    // The selected agent's orb in the middle of the canvas.
    Loader {
        objectName: "kiv.shell.canvasAvatar"
        anchors.centerIn: parent
        width: 160
        height: 160
        active: zone.avatar !== null && zone.appID === "ai.qavo.apps.canvas"
        sourceComponent: CanvasAgentAvatarOverlay { avatar: zone.avatar }
    }

    // The creations drawer, under the canvas's chrome bar.
    Loader {
        objectName: "kiv.shell.creationsDrawer"
        anchors { top: parent.top; left: parent.left; right: parent.right }
        active: zone.creations !== null && zone.appID === "ai.qavo.apps.canvas"
        sourceComponent: CreationsBanner {
            creations: zone.creations
            routes: zone.creationRoutes
        }
    }

    Rectangle {
        objectName: "kiv.shell.dropHighlight"
        anchors { fill: parent; margins: 8 }
        radius: zone.theme.radiusLoose
        color: "transparent"
        border { width: 3; color: zone.theme.dotColor }
        enabled: false
        opacity: zone.isDropTargeted ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    }

    // Above the app's view, so a drop anywhere on the canvas reaches it.
    DrawerDropTarget {
        id: dropTarget
        objectName: "kiv.shell.canvasDropTarget"
        anchors.fill: parent
        handler: zone.drawerDrop
    }
}
