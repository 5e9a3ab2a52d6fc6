import QtQuick
import Kiv.Forging.Web

// The forging scene: over a deep blue-to-black backdrop, unless the forge
// asked to be drawn straight over the app, the scene's page edge to edge.
Item {
    id: overlay
    objectName: "kiv.forging.overlay"

    property QtObject forging: null
    // Whether its page is still loading.
    readonly property bool busy: web.busy

    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "kiv.forging.backdrop"
        anchors.fill: parent
        visible: overlay.forging !== null && !overlay.forging.overlayMode
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.02, 0.03, 0.08, 1) }
            GradientStop { position: 0.5; color: Qt.rgba(0.05, 0.02, 0.12, 1) }
            GradientStop { position: 1; color: "black" }
        }
    }

    ForgingWebView {
        id: web
        anchors.fill: parent
        Component.onCompleted: if (overlay.forging) scene = overlay.forging.openScene(web)
    }
}
