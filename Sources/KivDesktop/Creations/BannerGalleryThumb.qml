import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A creation that is not a library picture in the gallery's grid: its
// picture, or its kind's glyph, then its title and "Audio · Mar 7".
Item {
    id: tile
    property real tileSize: 140
    property string entryID: ""
    property string imagePath: ""
    property string glyph: ""
    property string title: ""
    property string kindLabel: ""
    property string date: ""
    property var actions: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property alias menu: menu

    width: tileSize
    height: column.implicitHeight

    Column {
        id: column
        spacing: 4
        GalleryThumbFrame {
            side: tile.tileSize
            imagePath: tile.imagePath
            glyph: tile.glyph
            hovering: hover.hovered
        }
        Column {
            spacing: 2
            width: tile.tileSize
            GradientText {
                visible: tile.title !== ""
                width: parent.width
                text: tile.title
                font.pixelSize: 13
                colors: tile.theme ? tile.theme.textPrimary : ["white", "white"]
            }
            Row {
                spacing: 4
                Text { textFormat: Text.PlainText; text: tile.kindLabel; font.pixelSize: 11; color: tile.theme ? tile.theme.textSecondary : "gray" }
                Text { text: "·"; font.pixelSize: 11; color: tile.theme ? tile.theme.textSecondary : "gray" }
                Text { textFormat: Text.PlainText; text: tile.date; font.pixelSize: 11; color: tile.theme ? tile.theme.textSecondary : "gray" }
            }
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && tile.title !== ""
        delay: 600
        text: tile.title
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: tile.actions.preview(tile.entryID)
        onDoubleTapped: tile.actions.openNative(tile.entryID)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    PlainMenu {
        id: menu
        objectName: "kiv.creations.tileMenu"
        MenuItem { text: "Open in Canvas"; onTriggered: tile.actions.openInCanvas(tile.entryID) }
        MenuItem { text: "Edit"; onTriggered: tile.actions.openNative(tile.entryID) }
        MenuSeparator {}
        MenuItem { text: "Delete"; onTriggered: tile.actions.remove(tile.entryID) }
    }
}
