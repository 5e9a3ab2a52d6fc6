import QtQuick
import QtQuick.Controls

// A switch whose text shows as its characters, never as markup.
Switch {
    id: root

    contentItem: PlainControlText {
        control: root
        leftPadding: root.indicator && !root.mirrored ? root.indicator.width + root.spacing : 0
        rightPadding: root.indicator && root.mirrored ? root.indicator.width + root.spacing : 0
        color: root.palette.text
    }
}
