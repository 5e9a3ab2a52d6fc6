import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A tile of the recent-creations popover: a 96-point picture or symbol,
// the title below it. Its menu deletes the creation at once.
Item {
    id: tile
    required property string itemID
    required property string title
    required property string imagePath
    required property string toolTip
    required property string glyph
    required property bool hasBitmap
    property var openAction: function () {}
    property var deleteAction: function () {}
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property bool pictureShown: hasBitmap && picture.status === Image.Ready
    readonly property alias menu: menu

    width: 96
    height: column.implicitHeight

    Column {
        id: column
        spacing: 4
        Item {
            width: 96
            height: 96
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: tile.mode === "white" ? Qt.rgba(0, 0, 0, 0.04) : tile.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.03)
            }
            SymbolIcon {
                objectName: "kiv.recent.glyph"
                anchors.centerIn: parent
                visible: !tile.pictureShown
                name: tile.glyph
                size: 22
                color: tile.theme ? tile.theme.textSecondary : "gray"
            }
            Image {
                id: picture
                objectName: "kiv.recent.picture"
                anchors.fill: parent
                visible: false
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
                sourceSize: Qt.size(192, 192)
                source: tile.hasBitmap && tile.imagePath !== "" ? "image://creationthumb/" + encodeURIComponent(tile.imagePath) : ""
            }
            Rectangle { id: mask; anchors.fill: parent; radius: 6; visible: false }
            AlphaMask { anchors.fill: parent; visible: tile.pictureShown; source: picture; maskSource: mask }
        }
        Text {
            width: 96
            text: tile.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 10
            color: tile.theme && tile.theme.textBody.length > 0 ? tile.theme.textBody[0] : "white"
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && tile.toolTip !== ""
        delay: 600
        text: tile.toolTip
    }
    TapHandler { acceptedButtons: Qt.LeftButton; onTapped: tile.openAction() }
    TapHandler { acceptedButtons: Qt.RightButton; onTapped: menu.popup() }
    PlainMenu {
        id: menu
        MenuItem { text: "Delete"; onTriggered: tile.deleteAction() }
    }
}
