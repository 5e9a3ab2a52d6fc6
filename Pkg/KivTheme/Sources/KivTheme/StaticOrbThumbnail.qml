import QtQuick

// A glowing disc in the orb's colour: what an inactive orb shows when no
// still picture can be had.
Canvas {
    id: disc
    property color color: "white"
    readonly property real radius: Math.min(width, height) * 0.5
    readonly property real strokeWidth: Math.max(radius * 0.04, 0.5)

    function tint(opacity) {
        return Qt.rgba(color.r, color.g, color.b, color.a * opacity)
    }

    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        if (radius <= 0)
            return
        var cx = width / 2
        var cy = height / 2
        var fill = ctx.createRadialGradient(cx, cy, 0, cx, cy, radius)
        fill.addColorStop(0, tint(0.95))
        fill.addColorStop(0.5, tint(0.55))
        fill.addColorStop(1, tint(0))
        ctx.beginPath()
        ctx.arc(cx, cy, radius, 0, 2 * Math.PI)
        ctx.fillStyle = fill
        ctx.fill()
        ctx.lineWidth = strokeWidth
        ctx.lineCap = "butt"
        ctx.lineJoin = "miter"
        ctx.miterLimit = 10
        ctx.strokeStyle = tint(0.35)
        ctx.stroke()
    }
}
