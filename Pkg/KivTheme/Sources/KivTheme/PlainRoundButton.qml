import QtQuick
import QtQuick.Controls

// A round button whose text shows as its characters, never as markup.
RoundButton {
    id: root

    contentItem: PlainControlText {
        control: root
        horizontalAlignment: Text.AlignHCenter
        color: root.palette.buttonText
    }
}
