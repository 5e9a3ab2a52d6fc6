import QtQuick
import QtQuick.Controls

// A button whose text shows as its characters, never as markup.
Button {
    id: root

    contentItem: PlainControlText {
        control: root
        horizontalAlignment: Text.AlignHCenter
        color: root.palette.buttonText
    }
}
