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

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: 6
    color: theme.dotColor

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: pill.symbol; size: 11; bold: true; color: "white" }
        Text { anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: pill.label; font { pixelSize: 12; weight: Font.DemiBold } color: "white" }
    }
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: pill.clicked() }
    ToolTipText { visible: hover.hovered; text: pill.help }
}
