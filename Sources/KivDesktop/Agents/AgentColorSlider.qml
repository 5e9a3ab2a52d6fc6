import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// A labelled slider of one number of the profile, its value shown "%.2f".
ColumnLayout {
    id: row
    property string label
    property string field
    property real value
    property real from: 0
    property real to: 1
    property color tint: "white"
    signal moved(real value)
    readonly property string shownText: value.toFixed(2)
    readonly property Theme theme: ThemeEnvironment.theme

    objectName: "kiv.agents.slider." + field
    spacing: 2
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.bold: true
            font.family: "DejaVu Sans Mono"
            color: ThemeKit.legibleIn(row.theme.mode, row.theme.textSecondary)
            Layout.fillWidth: true
        }
        Text {
            text: row.shownText
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.family: "DejaVu Sans Mono"
            color: ThemeKit.legibleIn(row.theme.mode, row.theme.textSecondary)
        }
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        from: row.from
        to: row.to
        value: row.value
        onMoved: row.moved(value)
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: row.theme.inputBackground
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.6)
            }
        }
    }
}
