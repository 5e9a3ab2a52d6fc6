import QtQuick
import QtQuick.Controls

// A list row whose text shows as its characters, never as markup.
ItemDelegate {
    id: root

    contentItem: PlainControlText {
        control: root
        color: root.highlighted ? highlightInk : root.palette.text
    }
}
