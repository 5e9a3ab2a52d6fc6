import QtQuick
import Kiv.Theme

// The picture of a gallery tile or row: the picture filling it (cropped),
// or a glyph on the mode's tint, or a faint placeholder until the picture
// is in; a border and a slight zoom while hovered (tiles only).
Item {
    id: frame
    property real side: 140
    property real radius: 10
    property real glyphSize: 44
    property real decodeSize: 2 * side
    property real placeholderOpacity: 0.05
    property string imagePath: ""
    property string glyph: ""
    property bool hovering: false
    property bool bordered: true
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool pictureShown: picture.status === Image.Ready && frame.glyph === ""

    // The glyph's ground per theme mode.
    function glyphFill(mode) {
        if (mode === "white")
            return Qt.rgba(0, 0, 0, 0.03)
        if (mode === "glass")
            return Qt.rgba(1, 1, 1, 0.04)
        if (mode === "jetBlack")
            return Qt.rgba(1, 1, 1, 0.07)
        return Qt.rgba(1, 1, 1, 0.02)
    }

    width: side
    height: side
    scale: bordered && hovering ? 1.02 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        radius: frame.radius
        visible: frame.glyph === "" && !frame.pictureShown
        color: Qt.rgba(1, 1, 1, frame.placeholderOpacity)
    }
    Rectangle {
        objectName: "kiv.creations.glyph"
        anchors.fill: parent
        radius: frame.radius
        visible: frame.glyph !== ""
        color: frame.glyphFill(frame.theme ? frame.theme.mode : "black")
        SymbolIcon {
            anchors.centerIn: parent
            name: frame.glyph
            size: frame.glyphSize
            color: frame.theme ? frame.theme.textSecondary : "gray"
        }
    }
    Image {
        id: picture
        objectName: "kiv.creations.picture"
        anchors.fill: parent
        visible: false
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        sourceSize: Qt.size(frame.decodeSize, frame.decodeSize)
        source: frame.glyph === "" && frame.imagePath !== "" ? "image://creationthumb/" + encodeURIComponent(frame.imagePath) : ""
    }
    Rectangle { id: mask; anchors.fill: parent; radius: frame.radius; visible: false }
    AlphaMask {
        anchors.fill: parent
        visible: frame.pictureShown
        source: picture
        maskSource: mask
    }
    Rectangle {
        anchors.fill: parent
        visible: frame.bordered
        radius: frame.radius
        color: "transparent"
        border.width: frame.hovering ? 1.5 : 0.5
        border.color: Qt.rgba(1, 1, 1, frame.hovering ? 0.55 : 0.10)
    }
}
