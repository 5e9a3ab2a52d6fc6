import QtQuick
import Kiv.Theme

// One turn of a Chats transcript: the speaker's label over the text, on the
// trailing side for the user and the leading side for everyone else. The
// text is shown as it is stored, never as markup, and can be selected.
Item {
    id: bubble

    required property Theme theme
    property bool isUser: false
    property string label
    property string text

    readonly property real maxBubbleWidth: Math.max(0, width - 60)
    implicitHeight: body.height

    Rectangle {
        id: body
        objectName: "kiv.chats.bubble.body"
        x: bubble.isUser ? bubble.width - width : 0
        width: Math.min(bubble.maxBubbleWidth, Math.max(labelText.implicitWidth, measure.implicitWidth) + 24)
        height: column.implicitHeight + 16
        radius: 10
        color: bubble.isUser ? Qt.rgba(bubble.theme.dotColor.r, bubble.theme.dotColor.g, bubble.theme.dotColor.b, 0.1)
                             : Qt.rgba(bubble.theme.inputBackground.r, bubble.theme.inputBackground.g, bubble.theme.inputBackground.b,
                                       bubble.theme.inputBackground.a * 0.6)

        Column {
            id: column
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 4
            Text {
                id: labelText
                objectName: "kiv.chats.bubble.label"
                text: bubble.label.toUpperCase()
                textFormat: Text.PlainText
                font { pixelSize: 9; bold: true; family: "monospace"; letterSpacing: 1.2 }
                color: bubble.isUser ? bubble.theme.textPrimary[0] : bubble.theme.textSecondary
            }
            TextEdit {
                id: content
                objectName: "kiv.chats.bubble.text"
                width: parent.width
                text: bubble.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: bubble.theme.textPrimary[0]
            }
        }
        // The text's own width on one line, which the bubble hugs when short.
        Text {
            id: measure
            visible: false
            text: bubble.text
            textFormat: Text.PlainText
            font.pixelSize: 13
        }
    }
}
