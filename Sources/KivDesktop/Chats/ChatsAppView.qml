import QtQuick
import Kiv.Theme

// The Chats app's work area until its rail and transcript pane arrive: the
// model lives with this view, loads when it is made and serves the
// assistant's app controls meanwhile.
Item {
    id: view
    objectName: "kiv.chats.view"

    property QtObject model

    Text {
        objectName: "kiv.chats.summary"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: !view.model ? "" : view.model.isLoading ? "Loading chats…" : view.model.count === 1 ? "1 chat" : view.model.count + " chats"
        font.pixelSize: 14
        color: ThemeEnvironment.theme ? ThemeEnvironment.theme.textSecondary : "gray"
    }
}
