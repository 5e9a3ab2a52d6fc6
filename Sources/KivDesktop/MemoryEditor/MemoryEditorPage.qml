import QtQuick
import QtQuick.Window
import Kiv.Theme

// The memory editor on a window of its own, open, on the theme's canvas:
// where the editor is seen before a page of the program places it.
Window {
    id: page

    property QtObject editor: null
    readonly property QtObject theme: ThemeEnvironment.theme

    objectName: "kiv.memoryEditor.page"
    title: "Timeline"
    width: 720
    height: 640
    color: theme ? theme.canvasBackground : "black"

    Flickable {
        anchors.fill: parent
        anchors.margins: 24
        contentHeight: card.implicitHeight
        clip: true
        DiDAdozozArivuvIdev {
            id: card
            width: Math.min(parent.width, 800)
            editor: page.editor
            Component.onCompleted: toggleExpanded()
        }
    }
}
