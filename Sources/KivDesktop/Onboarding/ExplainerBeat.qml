import QtQuick
import Kiv.Theme

// One beat of an introduction card: a symbol in a 40-wide box, so the text
// of every beat lines up, then a bold title over a body that wraps.
Row {
    id: beat

    property string icon
    property string title
    property string body

    spacing: 16

    SymbolIcon {
        width: 40
        name: beat.icon
        size: 28
        color: Qt.rgba(1, 1, 1, 0.7)
    }
    Column {
        width: beat.width - 56
        spacing: 6

        Text {
            width: parent.width
            text: beat.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "white"
        }
        Text {
            objectName: "body"
            width: parent.width
            text: beat.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
