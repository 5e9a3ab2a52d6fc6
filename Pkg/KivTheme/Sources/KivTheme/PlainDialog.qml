import QtQuick
import QtQuick.Controls

// A dialog whose title shows as its characters, never as markup.
Dialog {
    id: root

    header: Label {
        text: root.title
        textFormat: Text.PlainText
        visible: root.title
        elide: Label.ElideRight
        font.bold: true
        padding: 6
        background: Rectangle {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 1
            color: root.palette.window
            radius: 2
        }
    }
}
