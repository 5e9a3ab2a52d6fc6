import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme

// A slot without content: a dashed capsule that takes drops.
Item {
    id: pill

    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    readonly property string help: "Empty shortcut — drop an icon here"
    implicitWidth: 26
    implicitHeight: 22
    Canvas {
        readonly property color stroke: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.12)
        anchors.fill: parent
        onStrokeChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = stroke
            // Half a point is a hairline on a double-density screen;
            // on a single-density one it would all but vanish.
            ctx.lineWidth = Math.max(0.5, 1 / Screen.devicePixelRatio)
            ctx.setLineDash([2, 2])
            var r = (height - 1) / 2
            ctx.beginPath()
            ctx.moveTo(r + 0.5, 0.5)
            ctx.lineTo(width - r - 0.5, 0.5)
            ctx.arc(width - r - 0.5, height / 2, r, -Math.PI / 2, Math.PI / 2)
            ctx.lineTo(r + 0.5, height - 0.5)
            ctx.arc(r + 0.5, height / 2, r, Math.PI / 2, 3 * Math.PI / 2)
            ctx.stroke()
        }
    }
    MouseArea { id: pillArea; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
    PlainToolTip {
        visible: pillArea.containsMouse && barChrome.openMenus === 0
        delay: 600
        text: pill.help
    }
}
