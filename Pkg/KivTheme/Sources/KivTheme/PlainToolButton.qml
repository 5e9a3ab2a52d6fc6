import QtQuick
import QtQuick.Controls

// A tool button whose text shows as its characters, never as markup.
ToolButton {
    id: root

    contentItem: PlainControlText {
        control: root
        horizontalAlignment: Text.AlignHCenter
        color: root.palette.buttonText
    }
}
