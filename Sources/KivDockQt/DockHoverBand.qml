import QtQuick
import Kiv.Dock

// Reports whether the pointer is over the band without taking any click,
// drag or scroll: it holds only a passive hover handler. Its first state
// comes from the pointer's place on the screen when it is shown. Qt gives
// hover to the topmost hovered item only, so the dock also tells the band
// where the pointer is while its own zones above the band hold the hover
// (`pointerAt`).
Item {
    id: band

    signal hoverChanged(bool inside)

    property bool lastHoverState: false
    readonly property bool hovered: hover.hovered
    // Where the dock's other zones last saw the pointer, in band
    // coordinates, by zone; absent while a zone does not hold it.
    property var elsewhere: ({})

    function report(inside) {
        if (inside === lastHoverState)
            return
        lastHoverState = inside
        hoverChanged(inside)
    }

    function contains(point) {
        return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height
    }

    // A move from one zone to another may report the exit first: the band
    // then reports outside and inside at once, which leaves no hide pending.
    function update() {
        var inside = hover.hovered
        for (var zone in elsewhere)
            inside = inside || contains(elsewhere[zone])
        report(inside)
    }

    function pointerAt(zone, item, position, inside) {
        if (inside)
            elsewhere[zone] = item.mapToItem(band, position.x, position.y)
        else
            delete elsewhere[zone]
        update()
    }

    function syncMouseState() {
        if (!band.Window.window || width <= 0 || height <= 0)
            return
        var global = DockKit.cursorPosition()
        report(contains(band.mapFromGlobal(global.x, global.y)))
    }

    HoverHandler {
        id: hover
        blocking: false
        onHoveredChanged: band.update()
    }

    Component.onCompleted: Qt.callLater(syncMouseState)
    onVisibleChanged: {
        if (visible)
            Qt.callLater(syncMouseState)
    }
}
