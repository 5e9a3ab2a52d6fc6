import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// A menu row that shows its text as it is, with a check mark when current.
MenuItem {
    id: pickerItem
    property string label
    // What the row lacks, beside its label, while it cannot be picked.
    property string note
    property bool available: true
    property bool current: false
    property bool header: false
    property bool divider: false
    // The menu's own ink, as its other rows draw theirs.
    readonly property color menuInk: palette.windowText
    enabled: !header && !divider && available
    height: divider ? 9 : implicitHeight
    contentItem: Item {
        // At most this wide, so that a long hint wraps inside the menu
        // instead of the menu running past the window's edge.
        implicitWidth: Math.min(pickerRow.implicitWidth, 320)
        implicitHeight: pickerItem.divider ? 1 : pickerRow.implicitHeight
        Rectangle {
            visible: pickerItem.divider
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: Qt.rgba(pickerItem.menuInk.r, pickerItem.menuInk.g, pickerItem.menuInk.b, 0.15)
        }
        RowLayout {
            id: pickerRow
            visible: !pickerItem.divider
            anchors.fill: parent
            spacing: 6
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: pickerItem.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: pickerItem.header ? 11 : 13
                    font.weight: pickerItem.header ? Font.DemiBold : Font.Normal
                    color: pickerItem.menuInk
                    opacity: pickerItem.available ? 1 : 0.45
                }
                // Whole, on more lines where the menu is narrower.
                Text {
                    Layout.fillWidth: true
                    visible: pickerItem.note !== ""
                    text: pickerItem.note
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: pickerItem.menuInk
                }
            }
            SymbolIcon {
                visible: pickerItem.current
                name: "checkmark"
                size: 12
                color: pickerItem.menuInk
            }
        }
    }
}
