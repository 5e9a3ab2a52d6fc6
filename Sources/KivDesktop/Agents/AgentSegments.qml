import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// A segmented picker: one button per option ({id, label}), the one whose
// id equals `current` drawn selected; no segment is selected for any
// other value.
Row {
    id: segments
    property var options: []
    property var current
    signal chosen(var id)
    readonly property Theme theme: ThemeEnvironment.theme

    spacing: 0

    Repeater {
        model: segments.options
        delegate: Rectangle {
            required property var modelData
            required property int index
            readonly property bool selected: modelData.id === segments.current
            objectName: "segment." + modelData.id
            width: label.implicitWidth + 20
            height: 24
            radius: 5
            color: selected ? (segments.theme.isLight ? "#ffffff" : "#5a5a5e") : segments.theme.inputBackground
            border.width: 0.5
            border.color: segments.theme.cardStroke

            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData.label
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: parent.selected ? Font.DemiBold : Font.Normal
                color: segments.theme.isLight ? "black" : "white"
            }
            MouseArea {
                anchors.fill: parent
                enabled: segments.enabled
                onClicked: segments.chosen(parent.modelData.id)
            }
        }
    }
}
