import QtQuick

// The label of one of the kit's plain controls: the control's text drawn as
// its characters. The style's own label reads a text that looks like markup
// as rich text, so a name that came from outside could draw bold, fetch the
// images it names, or (an <img> inside a control's icon label) end the
// program.
Text {
    required property Item control

    text: control.text
    textFormat: Text.PlainText
    font: control.font
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
}
