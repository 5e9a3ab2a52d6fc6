import QtQuick
import Kiv.Theme

// A capsule of one value's kind: its text in the colour as the theme reads
// it, on the colour at 10 %.
Rectangle {
    id: badge

    property string text
    property color tint: "gray"
    property real fontSize: 9
    property real horizontalPadding: 5
    property real verticalPadding: 1

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: badge.fontSize
        font.weight: Font.Medium
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, badge.tint)
    }
}
