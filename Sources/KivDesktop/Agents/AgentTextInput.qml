import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A one-line text field on the input surface, its hint drawn as plain text.
// `edited` fires for the person's typing only, never for a new profile
// coming in.
PlainTextField {
    id: field
    property bool monospaced: false
    signal edited(string text)
    readonly property Theme theme: ThemeEnvironment.theme

    width: parent ? parent.width : implicitWidth
    font.pixelSize: 13
    font.family: monospaced ? "DejaVu Sans Mono" : font.family
    padding: 8
    color: theme.isLight ? "black" : "white"
    placeholderTextColor: theme.textSecondary
    background: Rectangle {
        radius: 6
        color: field.theme.inputBackground
    }
    onTextEdited: edited(text)
}
