import QtQuick
import Kiv.AppKit

// A card canvas for one app: fills its parent, owns the app's layout state
// (made once, when the canvas is first installed) and hands it to the cards
// placed in it, which are stacked at its top-left corner and move themselves
// by their stored positions.
Item {
    id: canvas

    property string appID
    default property alias content: contentLayer.data
    property CardLayoutState layoutState: null

    // Empty canvas space belongs to the canvas.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Item {
        id: contentLayer
        objectName: "cardCanvasContent"
        anchors.fill: parent
        property CardLayoutState cardLayoutState: canvas.layoutState
    }

    function reportSize() {
        if (layoutState)
            layoutState.updateCanvasSize(Qt.size(width, height))
    }

    onWidthChanged: reportSize()
    onHeightChanged: reportSize()

    Component.onCompleted: {
        var state = AppKit.makeCardLayoutState(appID, canvas)
        state.updateCanvasSize(Qt.size(width, height))
        // Cards register as they see the state, placed against the measured
        // canvas; the reveal starts after them, so it covers them.
        layoutState = state
        state.startStaggeredReveal()
    }
}
