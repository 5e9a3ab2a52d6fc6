import QtQuick

// One live counter: its value over its caption.
Column {
    property string caption
    property int value
    property color tint: "white"
    readonly property string valueText: String(value)

    spacing: 2
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.valueText
        textFormat: Text.PlainText
        color: parent.tint
        font { pixelSize: 16; weight: Font.Bold; family: "monospace" }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: parent.caption
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.5)
        font { pixelSize: 8; weight: Font.Medium }
    }
}
