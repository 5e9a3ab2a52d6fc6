import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A picture of the image library in the gallery's grid: the picture with a
// star when it is a favourite, "Image · Mar 7" below, the prompt as tooltip.
Item {
    id: tile
    property real tileSize: 140
    property string entryID: ""
    property string imagePath: ""
    property string date: ""
    property string toolTipText: ""
    property bool favorite: false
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
            hovering: hover.hovered
            Rectangle {
                objectName: "kiv.creations.favoriteBadge"
                visible: tile.favorite
                anchors { top: parent.top; right: parent.right; margins: 6 }
                width: 22
                height: 22
                radius: 11
                color: Qt.rgba(0, 0, 0, 0.45)
                SymbolIcon { anchors.centerIn: parent; name: "star.fill"; size: 10; color: "yellow" }
            }
        }
        Row {
            spacing: 4
            GradientText {
                text: "Image"
                font.pixelSize: 11
                colors: tile.theme ? tile.theme.textBody : ["white", "white"]
            }
            Text { text: "·"; font.pixelSize: 11; color: tile.theme ? tile.theme.textSecondary : "gray" }
            Text { textFormat: Text.PlainText; text: tile.date; font.pixelSize: 11; color: tile.theme ? tile.theme.textSecondary : "gray" }
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && tile.toolTipText !== ""
        delay: 600
        text: tile.toolTipText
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
        PlainMenuItem { text: tile.favorite ? "Unfavorite" : "Favorite"; onTriggered: tile.actions.toggleFavorite(tile.entryID) }
        RegenerateMenu { chosen: function (backend) { tile.actions.regenerate(tile.entryID, backend) } }
        MenuItem { text: "Add Tags…"; onTriggered: tile.actions.tag(tile.entryID) }
        MenuSeparator {}
        MenuItem { text: "Delete"; onTriggered: tile.actions.remove(tile.entryID) }
    }
}
