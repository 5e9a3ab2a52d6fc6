import QtQuick
import QtQuick.Controls
import Kiv.Theme

// An icon button without a bezel, with its help text on hover.
AbstractButton {
    id: button

    property string symbol
    property color tint: "gray"
    property real size: 10
    property string help

    implicitWidth: icon.implicitWidth + 4
    implicitHeight: icon.implicitHeight + 4
    hoverEnabled: true
    opacity: enabled ? 1 : 0.3
    PlainToolTip {
        visible: button.hovered && button.help !== ""
        text: button.help
    }

    contentItem: SymbolIcon {
        id: icon
        name: button.symbol
        size: button.size
        color: button.tint
    }
    background: Item {}
}
