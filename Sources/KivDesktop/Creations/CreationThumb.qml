import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One tile of the creations drawer, 96 × 72: the picture, or a gradient
// card with the kind's symbol (and a song's length). A click opens it on
// the canvas; its menu deletes, tags or regenerates it.
Item {
    id: thumb
    required property string itemID
    required property string title
    required property string drawerKind
    required property string imagePath
    required property string toolTip
    required property string durationLabel
    property var drawer: null
    property var creations: null
    property var routes: null
    readonly property alias menu: menu
    readonly property bool hovering: hover.hovered
    readonly property bool loadsPicture: drawerKind === "halftone" || drawerKind === "picture"

    width: 96
    height: 72
    scale: hovering ? 1.03 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
    onHoveringChanged: drawer.hoverChanged(itemID, title, hovering)

    Rectangle {
        anchors.fill: parent
        radius: 6
        visible: thumb.loadsPicture && picture.status !== Image.Ready
        color: Qt.rgba(1, 1, 1, 0.06)
    }
    Image {
        id: picture
        objectName: "kiv.drawer.picture"
        anchors.fill: parent
        visible: false
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        sourceSize: Qt.size(192, 192)
        source: thumb.loadsPicture && thumb.imagePath !== "" ? "image://creationthumb/" + encodeURIComponent(thumb.imagePath) : ""
    }
    Rectangle { id: mask; anchors.fill: parent; radius: 6; visible: false }
    AlphaMask {
        anchors.fill: parent
        visible: thumb.loadsPicture && picture.status === Image.Ready
        source: picture
        maskSource: mask
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        visible: !thumb.loadsPicture
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: thumb.drawerKind === "sculpture" ? Qt.rgba(0.18, 0.22, 0.32, 1) : Qt.rgba(0.22, 0.18, 0.32, 1) }
            GradientStop { position: 1; color: thumb.drawerKind === "sculpture" ? Qt.rgba(0.08, 0.10, 0.18, 1) : Qt.rgba(0.10, 0.08, 0.18, 1) }
        }
        Column {
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: thumb.drawerKind === "audio" ? "music.note" : thumb.drawerKind === "sculpture" ? "cube.transparent" : "circle.hexagongrid.fill"
                size: thumb.drawerKind === "audio" ? 22 : 26
                bold: true
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                objectName: "kiv.drawer.duration"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: thumb.drawerKind === "audio" && thumb.durationLabel !== ""
                text: thumb.durationLabel
                textFormat: Text.PlainText
                font { pixelSize: 9; weight: Font.Medium; family: "monospace" }
                color: Qt.rgba(1, 1, 1, 0.55)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: thumb.hovering ? 1.5 : 0.5
        border.color: Qt.rgba(1, 1, 1, thumb.hovering ? 0.55 : 0.12)
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && thumb.toolTip !== ""
        delay: 600
        text: thumb.toolTip
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: thumb.routes.openItemInCanvas(thumb.itemID)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    PlainMenu {
        id: menu
        objectName: "kiv.drawer.menu"
        MenuItem {
            text: "Edit in Divezode…"
            visible: thumb.drawerKind === "halftone"
            height: visible ? implicitHeight : 0
            onTriggered: thumb.routes.openItemInProducer(thumb.itemID)
        }
        MenuSeparator { visible: thumb.drawerKind === "halftone"; height: visible ? implicitHeight : 0 }
        RegenerateMenu {
            id: regenerate
            chosen: function (backend) { thumb.creations.regenerate(thumb.itemID, backend) }
        }
        MenuItem {
            text: "Add Tags…"
            visible: thumb.drawerKind === "picture"
            height: visible ? implicitHeight : 0
            onTriggered: thumb.drawer.beginTagging(thumb.itemID, thumb.title)
        }
        MenuSeparator { visible: thumb.drawerKind === "picture"; height: visible ? implicitHeight : 0 }
        MenuItem { text: "Delete"; onTriggered: thumb.creations.remove(thumb.itemID) }
        Component.onCompleted: if (thumb.drawerKind !== "picture") menu.removeMenu(regenerate)
    }
}
