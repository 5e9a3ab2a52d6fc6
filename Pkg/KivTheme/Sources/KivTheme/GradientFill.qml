import QtQuick

// A linear gradient of up to four stops from `start` to `end` (the item's
// pixels; down the item by default), over the whole item or, given a
// `source`, only where the source covers: a text or a glyph filled with it.
// As a layer's effect it fills what the layer draws. Its shaders are built
// with the program.
ShaderEffect {
    id: root

    property var source: null
    property point start: Qt.point(0, 0)
    property point end: Qt.point(0, height)
    property Gradient gradient: null

    // The stops in order of position, at most four. A stop tells its
    // gradient of a change, not its readers, so they are read again then.
    property var orderedStops: []
    function readStops() {
        var stops = []
        var given = gradient ? gradient.stops : []
        for (var i = 0; i < given.length; ++i)
            stops.push({ position: given[i].position, color: given[i].color })
        stops.sort((a, b) => a.position - b.position)
        orderedStops = stops.slice(0, 4)
    }
    onGradientChanged: readStops()
    Component.onCompleted: readStops()
    Connections {
        target: root.gradient
        function onUpdated() { root.readStops() }
    }
    function stopAt(index) {
        return orderedStops.length === 0 ? null : orderedStops[Math.min(index, orderedStops.length - 1)]
    }
    function colourAt(index) {
        var stop = stopAt(index)
        return stop ? Qt.vector4d(stop.color.r, stop.color.g, stop.color.b, stop.color.a) : Qt.vector4d(0, 0, 0, 0)
    }
    function positionAt(index) {
        var stop = stopAt(index)
        return stop ? stop.position : 0
    }

    SourceTexture { id: drawn; item: root.source }

    property vector2d areaSize: Qt.vector2d(width, height)
    property vector2d startAt: Qt.vector2d(start.x, start.y)
    property vector2d endAt: Qt.vector2d(end.x, end.y)
    property vector4d positions: Qt.vector4d(positionAt(0), positionAt(1), positionAt(2), positionAt(3))
    property vector4d colour0: colourAt(0)
    property vector4d colour1: colourAt(1)
    property vector4d colour2: colourAt(2)
    property vector4d colour3: colourAt(3)
    property var pictureTexture: root.source ? drawn.texture : null
    fragmentShader: root.source ? "qrc:/kiv/theme/shaders/maskedgradient.frag.qsb" : "qrc:/kiv/theme/shaders/gradient.frag.qsb"
}
