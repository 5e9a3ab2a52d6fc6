import QtQuick

// A small indeterminate spinner drawn in one colour: an open ring turning.
Item {
    id: spinner

    property color color: Qt.rgba(1, 1, 1, 0.8)
    property bool running: visible

    implicitWidth: 16
    implicitHeight: 16

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.strokeStyle = spinner.color
            context.lineWidth = Math.max(1.5, width / 10)
            context.lineCap = "round"
            context.beginPath()
            context.arc(width / 2, height / 2, width / 2 - context.lineWidth, 0, Math.PI * 1.5)
            context.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running
        }
    }
    onColorChanged: arc.requestPaint()
}
