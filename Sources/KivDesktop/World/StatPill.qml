import QtQuick
import Kiv.Theme

// One live counter: its value, in its tint as the theme reads it, over its
// caption in the theme's secondary ink.
Column {
    property QtObject theme: ThemeEnvironment.theme
    property string caption
    property int value
    property color tint: "white"
    readonly property string valueText: String(value)

    spacing: 2
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.valueText
        textFormat: Text.PlainText
        color: parent.theme ? ThemeKit.legibleIn(parent.theme.mode, parent.tint) : parent.tint
        font { pixelSize: 16; weight: Font.Bold; family: "monospace" }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.caption
        textFormat: Text.PlainText
        color: parent.theme ? parent.theme.textPrimary[0] : "white"
        font { pixelSize: 8; weight: Font.Medium }
    }
}
