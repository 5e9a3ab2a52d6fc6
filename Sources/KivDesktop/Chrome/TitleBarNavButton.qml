import QtQuick
import Kiv.Theme

// One of the title bar's back and forward buttons: its symbol, dimmed (and
// still readable) and inert while it has nowhere to go, with its help on hover.
Item {
    id: button

    property string symbol
    property bool enabled: false
    property string help
    property color symbolColor: "white"
    signal clicked()

    width: 26; height: 22
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    // Dimmed, not faded past reading: a person still sees the arrow that
    // waits for somewhere to go.
    opacity: enabled ? 1.0 : 0.6

    SymbolIcon {
        anchors.centerIn: parent
        name: button.symbol
        size: 15
        bold: true
        color: button.symbolColor
    }
    HoverHandler { id: hover }
    TapHandler { enabled: button.enabled; onTapped: button.clicked() }
    ToolTipText { visible: hover.hovered; text: button.help }
}
