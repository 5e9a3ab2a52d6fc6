import QtQuick
import Kiv.Theme

// The content of the "Chats" panel: the chat history browser on the
// canvas colour, opaque in every mode. While it shows, resuming a stored
// conversation or starting a new workbench chat asks for it to close.
Item {
    id: sheet

    required property QtObject model
    property QtObject theme: ThemeEnvironment.theme
    // The history browser, which the shell hands in.
    property Component browser: null

    signal dismissRequested

    objectName: "kiv.chatHistorySheet"

    // Only a sheet on screen closes.
    Connections {
        target: sheet.model
        function onDismissRequested() {
            if (sheet.visible)
                sheet.dismissRequested()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: sheet.theme ? sheet.theme.canvasBackground : "black"
    }

    Loader {
        anchors.fill: parent
        active: sheet.browser !== null
        sourceComponent: sheet.browser
    }
}
