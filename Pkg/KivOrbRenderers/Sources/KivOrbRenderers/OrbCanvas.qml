import QtQuick
import Kiv.OrbRenderers

// A drawn orb with the drag that turns it: the canvas takes the drag's
// translation from where it began and the pointer's place in its own points.
OrbRendererItem {
    id: canvas

    DragHandler {
        target: null
        // Kept once dragging, so an enclosing page does not scroll instead.
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        enabled: canvas.takesDrags
        dragThreshold: canvas.dragThreshold
        onTranslationChanged: if (active) canvas.dragChanged(Qt.point(translation.x, translation.y), centroid.position,
                                                             Qt.point(centroid.velocity.x, centroid.velocity.y))
        onActiveChanged: if (!active) canvas.dragEnded()
    }
}
