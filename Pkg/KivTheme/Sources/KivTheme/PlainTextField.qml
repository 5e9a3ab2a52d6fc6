import QtQuick
import QtQuick.Controls

// A text field whose hint may come from outside (a chat's title, a name
// the person typed): the style draws `placeholderText` through a text that
// reads one that looks like markup as rich text, which would draw it bold
// or fetch the images it names. This field draws `hint` as its characters
// where the style draws its placeholder, and leaves `placeholderText` empty.
TextField {
    id: field

    property string hint: ""

    Text {
        objectName: "hint"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.length === 0 && field.preeditText === ""
        text: field.hint
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        elide: Text.ElideRight
        horizontalAlignment: field.horizontalAlignment
        verticalAlignment: field.verticalAlignment
        renderType: field.renderType
    }
}
