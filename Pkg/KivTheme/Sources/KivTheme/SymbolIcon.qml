import QtQuick
import Kiv.Theme

// A system symbol drawn from the icon font; an unknown name draws nothing.
Text {
    property string name
    property real size: 14
    property bool bold: false

    text: ThemeKit.symbolGlyph(name)
    textFormat: Text.PlainText
    font.family: ThemeKit.symbolFontFamily
    font.pixelSize: size
    font.bold: bold
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
