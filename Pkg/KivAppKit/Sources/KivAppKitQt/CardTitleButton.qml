import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A borderless 16-pt symbol button of a card's title bar.
AbstractButton {
    id: button

    property string symbol
    property string toolTipText
    property color tint: "white"

    implicitWidth: 16
    implicitHeight: 16
    hoverEnabled: true
    PlainToolTip {
        visible: button.hovered && button.toolTipText !== ""
        text: button.toolTipText
    }

    contentItem: Text {
        text: ThemeKit.symbolGlyph(button.symbol)
        textFormat: Text.PlainText
        font.family: ThemeKit.symbolFontFamily
        font.pixelSize: 10
        font.weight: Font.Medium
        color: button.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
