import QtQuick
import Kiv.Theme

// A sound parameter: its title and symbol, its value to two places, and
// the slider bound to it.
Column {
    id: control

    property string title
    property string symbol
    property real value
    property real from: 0
    property real to: 1
    signal moved(real value)

    spacing: 8

    Item {
        width: control.width
        height: 14
        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            SymbolIcon {
                name: control.symbol
                size: 11
                color: Qt.rgba(1, 1, 1, 0.62)
            }
            Text {
                text: control.title
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.62)
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Text {
            objectName: "kiv.studio.value." + control.title
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.value.toFixed(2)
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.5)
            font.pixelSize: 11
            font.weight: Font.Medium
            font.family: "monospace"
        }
    }
    StudioSlider {
        width: control.width
        from: control.from
        to: control.to
        value: control.value
        onMoved: control.moved(value)
    }
}
