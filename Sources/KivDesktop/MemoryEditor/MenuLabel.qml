import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A borderless menu button: a symbol and the current choice.
AbstractButton {
    id: button

    property string symbol
    property string label
    property color tint: "gray"

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 4
    contentItem: Row {
        id: row
        spacing: 3
        SymbolIcon { name: button.symbol; size: 9; color: button.tint; anchors.verticalCenter: parent.verticalCenter }
        Text { textFormat: Text.PlainText; text: button.label; font.pixelSize: 10; font.weight: Font.Medium; color: button.tint }
    }
    background: Item {}
}
