import QtQuick

// A picture of the sub and the drive, not of the rendered audio.
Canvas {
    id: wave

    required property real subWeight
    required property real drive

    onSubWeightChanged: requestPaint()
    onDriveChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = Qt.rgba(0.2, 0.84, 0.29, 0.9)
        ctx.lineWidth = 2
        ctx.beginPath()
        for (var x = 0; x <= width; x += 3) {
            var phase = x / Math.max(1, width) * Math.PI
            var y = 0.52 * height + 22 * Math.sin(16 * phase) * (0.35 + 0.65 * subWeight) + 7 * drive * Math.sin(46 * phase)
            if (x === 0)
                ctx.moveTo(x, y)
            else
                ctx.lineTo(x, y)
        }
        ctx.stroke()
    }
}
