import QtQuick
import Kiv.Theme

// The canvas alone over the whole window while it is in full-screen mode,
// on the theme's canvas surface, with the exit button in the top-right
// corner. Escape leaves full-screen mode whether the button shows or not.
Item {
    id: overlay

    required property QtObject chromeBar
    required property QtObject appHost
    required property QtObject theme
    // The shell shows it while the canvas is in front and in full-screen mode.
    property bool shown: false
    // A floating panel over the canvas takes Escape first: two enabled
    // shortcuts on one key make Qt fire neither.
    property bool escapeTaken: false

    opacity: shown ? 1 : 0
    enabled: shown
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

    function leave() { overlay.chromeBar.exitFullScreen() }

    Rectangle {
        objectName: "kiv.fullScreen.background"
        anchors.fill: parent
        color: overlay.theme.canvasBackground
    }
    // Clicks stay on the canvas.
    MouseArea { anchors.fill: parent }

    Loader {
        objectName: "kiv.fullScreen.canvas"
        anchors.fill: parent
        active: overlay.shown && overlay.appHost.activeView !== null
        onActiveChanged: {
            if (active) {
                var app = overlay.appHost.activeView
                setSource(app.source, app.properties)
            }
        }
        onLoaded: if (item.backdrop !== undefined) item.backdrop = Qt.binding(() => overlay.theme.canvasBackground)
    }

    FullScreenExitButton {
        anchors { top: parent.top; right: parent.right }
        onTriggered: overlay.leave()
    }

    Shortcut {
        objectName: "kiv.fullScreen.escapeShortcut"
        sequence: "Esc"
        enabled: overlay.shown && !overlay.escapeTaken
        onActivated: overlay.leave()
    }
}
