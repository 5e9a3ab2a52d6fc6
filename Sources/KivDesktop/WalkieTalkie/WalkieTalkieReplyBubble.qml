import QtQuick

// The agent's latest reply in the walkie-talkie: selectable text on a
// rounded fill.
Rectangle {
    id: bubble

    property string text
    property color textColor
    property color fill

    height: reply.implicitHeight + 12
    radius: 10
    color: fill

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
