import QtQuick
import Kiv.Theme

// A pill of the theme's accent dot with a symbol and a label, in the title
// bars of the "Modules" and "Notes" panels.
Rectangle {
    id: pill

    required property QtObject theme
    property string symbol
    property string label
    property string help
    signal clicked()

    // The white theme's dot is near white: its label turns dark there.
    readonly property color ink: ThemeKit.inkOn(theme.dotColor)

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: 6
    color: theme.dotColor
    // A pale pill on a pale bar needs an edge to be seen as a button.
    border.width: theme.isLight ? 1 : 0
    border.color: Qt.rgba(0, 0, 0, 0.45)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: pill.symbol; size: 11; bold: true; color: pill.ink }
        Text { anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: pill.label; font { pixelSize: 12; weight: Font.DemiBold } color: pill.ink }
    }
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: pill.clicked() }
    ToolTipText { visible: hover.hovered; text: pill.help }
}
