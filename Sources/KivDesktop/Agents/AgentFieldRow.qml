import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// A labelled row of the Agents app's cards: the label above its control.
ColumnLayout {
    property string label
    default property alias content: holder.data
    readonly property Theme theme: ThemeEnvironment.theme

    spacing: 4
    Layout.fillWidth: true

    Text {
        objectName: "kiv.agents.fieldLabel." + text
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        color: ThemeKit.legibleIn(theme.mode, theme.textSecondary)
    }
    Item {
        id: holder
        Layout.fillWidth: true
        implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
