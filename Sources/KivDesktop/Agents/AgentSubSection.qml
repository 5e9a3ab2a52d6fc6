import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// A small collapsible group inside a card: a chevron and a label that
// toggle it, then its content while open.
ColumnLayout {
    id: section
    property string label
    property bool expanded
    signal toggled(bool expanded)
    default property alias content: body.data
    readonly property Theme theme: ThemeEnvironment.theme

    spacing: 6
    Layout.fillWidth: true

    Item {
        objectName: "subSectionHeader"
        Layout.fillWidth: true
        implicitHeight: header.implicitHeight + 4
        RowLayout {
            id: header
            spacing: 6
            SymbolIcon {
                name: section.expanded ? "chevron.down" : "chevron.right"
                size: 8
                bold: true
                color: ThemeKit.legibleIn(section.theme.mode, section.theme.textSecondary)
                Layout.preferredWidth: 10
            }
            Text {
                text: section.label
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.bold: true
                font.family: "DejaVu Sans Mono"
                color: ThemeKit.legibleIn(section.theme.mode, section.theme.textSecondary)
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: section.toggled(!section.expanded)
        }
    }
    ColumnLayout {
        id: body
        visible: section.expanded
        Layout.fillWidth: true
        spacing: 8
    }
}
