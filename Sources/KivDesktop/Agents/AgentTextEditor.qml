import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A multi-line editor of one text field of the profile under edit.
TextArea {
    id: editor
    property string value
    property real minimumHeight: 50
    signal edited(string text)
    readonly property Theme theme: ThemeEnvironment.theme

    // The editor takes its row's width and wraps its text to it: the text
    // cannot also set that width, which it would through a wrapped width.
    implicitWidth: 200
    width: parent ? parent.width : implicitWidth
    text: value
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.pixelSize: 13
    padding: 8
    implicitHeight: Math.max(minimumHeight + 16, contentHeight + 16)
    color: theme.isLight ? "black" : "white"
    background: Rectangle {
        radius: 6
        color: editor.theme.inputBackground
    }
    // A new profile sets the text too; only a difference is an edit.
    onTextChanged: if (text !== value) edited(text)
}
