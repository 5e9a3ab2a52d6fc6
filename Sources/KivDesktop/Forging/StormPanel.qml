import QtQuick
import QtQuick.Window
import Kiv.Canvas

// The forging scene in a borderless, transparent panel laid over the main
// window; it never takes the keyboard, so the window keeps it while the
// scene plays.
Window {
    id: panel
    objectName: "kiv.forging.stormPanel"

    property QtObject forging: null

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"

    Loader {
        id: scene
        objectName: "kiv.forging.panel.place"
        anchors.fill: parent
        readonly property bool wanted: panel.visible && panel.forging !== null && panel.forging.shown
        active: WebPages.shown && (wanted || (item !== null && item.busy))
        onActiveChanged: if (active) setSource("qrc:/Kiv/Desktop/ForgingOverlay.qml", { forging: panel.forging })
    }
    WebPagesOff {
        anchors.fill: parent
        visible: scene.wanted && !WebPages.shown
    }
}
