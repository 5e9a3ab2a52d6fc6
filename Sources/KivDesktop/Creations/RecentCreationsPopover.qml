import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Every creation of the list, newest first, as a grid under the canvas's
// bar: a click shows it on the canvas (the showroom kinds stay off) and
// closes the popover.
Item {
    id: popover
    property var creations: null
    property var routes: null
    property var itemSelected: function () {}
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property int count: creations ? creations.count : 0
    readonly property var showroom: ["model/kiv-sculpture", "model/kiv-avatar", "model/kiv-halftone", "model/kiv-trace", "model/kiv-spawner", "model/kiv-intersector"]

    implicitWidth: popover.count > 0 ? 440 : 320
    implicitHeight: header.height + 1 + (popover.count > 0 ? 320 : 160)

    Rectangle {
        anchors.fill: parent
        color: popover.mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : popover.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04)
            : popover.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
    }

    Column {
        anchors.fill: parent
        Item {
            id: header
            width: parent.width
            height: 12 + 20
            Text {
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                text: "Recent creations"
                font { pixelSize: 12; weight: Font.DemiBold }
                color: popover.theme && popover.theme.textPrimary.length > 0 ? popover.theme.textPrimary[0] : "white"
            }
            Text {
                objectName: "kiv.recent.count"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: String(popover.count)
                textFormat: Text.PlainText
                font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
                color: popover.theme ? popover.theme.textSecondary : "gray"
            }
        }
        Rectangle { width: parent.width; height: 1; color: popover.theme ? popover.theme.cardStroke : Qt.rgba(1, 1, 1, 0.1) }

        GridView {
            id: grid
            objectName: "kiv.recent.grid"
            visible: popover.count > 0
            width: 440 - 24
            height: 320 - 24
            x: 12
            topMargin: 12
            clip: true
            cellWidth: Math.floor(width / Math.max(1, Math.floor((width + 10) / (96 + 10))))
            cellHeight: 96 + 4 + 14 + 10
            model: popover.creations
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: slot
                required property var model
                width: grid.cellWidth
                height: grid.cellHeight
                RecentCreationTile {
                    objectName: "kiv.recent.tile." + slot.model.id
                    anchors.horizontalCenter: parent.horizontalCenter
                    itemID: slot.model.id
                    title: slot.model.title
                    imagePath: slot.model.imagePath
                    toolTip: slot.model.toolTip
                    glyph: slot.model.recentGlyph
                    hasBitmap: slot.model.recentHasBitmap
                    openAction: function () {
                        if (popover.showroom.indexOf(slot.model.mediaType) < 0)
                            popover.routes.openItemInCanvasNonShowroom(slot.model.id)
                        popover.itemSelected()
                    }
                    deleteAction: function () { popover.creations.remove(slot.model.id) }
                }
            }
        }

        Item {
            objectName: "kiv.recent.empty"
            visible: popover.count === 0
            width: 320
            height: 160
            Column {
                anchors.centerIn: parent
                spacing: 6
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "sparkles"
                    size: 22
                    color: popover.theme ? popover.theme.textSecondary : "gray"
                }
                Text {
                    text: "No creations yet"
                    font.pixelSize: 13
                    color: popover.theme ? popover.theme.textSecondary : "gray"
                }
            }
        }
    }
}
