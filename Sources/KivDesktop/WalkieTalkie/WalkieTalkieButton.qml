import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A round or rounded symbol button of the walkie-talkie.
AbstractButton {
    id: button

    property string symbol
    property color symbolColor
    property color fill
    property real radius: 5
    property real size: 22
    property real symbolSize: 11
    property string help

    implicitWidth: size
    implicitHeight: size
    hoverEnabled: true
    PlainToolTip {
        visible: button.hovered && button.help !== ""
        text: button.help
    }

    background: Rectangle {
        radius: button.radius
        color: button.fill
    }
    contentItem: SymbolIcon {
        name: button.symbol
        size: button.symbolSize
        bold: true
        color: button.symbolColor
    }
}
