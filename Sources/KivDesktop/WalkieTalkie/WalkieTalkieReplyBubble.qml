import QtQuick
import Kiv.Theme

// The agent's latest reply in the walkie-talkie: selectable text on a
// rounded fill; one that failed or was cut off says so under it (the pane
// follows a reply's end), on an orange edge.
Rectangle {
    id: bubble

    property string text
    property color textColor
    property color fill
    property bool failed: false
    readonly property color systemOrange: Qt.rgba(1, 0.584, 0, 1)

    height: (failed ? caption.implicitHeight + 2 : 0) + reply.implicitHeight + 12
    radius: 10
    color: fill
    border.width: failed ? 1 : 0
    border.color: Qt.rgba(systemOrange.r, systemOrange.g, systemOrange.b, 0.55)

    Text {
        id: caption
        objectName: "kiv.walkieTalkie.replyError"
        visible: bubble.failed
        x: 10
        y: reply.y + reply.implicitHeight + 2
        text: "error"
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, bubble.systemOrange)
    }

    TextEdit {
        id: reply
        objectName: "kiv.walkieTalkie.reply"
        x: 10
        y: 6
        width: parent.width - 20
        text: bubble.text
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font.pixelSize: 13
        color: bubble.textColor
    }
}
