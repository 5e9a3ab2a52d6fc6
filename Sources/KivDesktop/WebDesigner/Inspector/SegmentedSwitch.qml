import QtQuick
import Kiv.Theme

// A small segmented control: one segment per option, the current one filled.
Row {
    id: segments

    property var options: []
    property string current
    property color textColor: "white"
    property color fill: "#0a84ff"
    property real segmentWidth: 48

    signal picked(string option)

    opacity: enabled ? 1 : 0.4
    Repeater {
        model: segments.options
        delegate: Rectangle {
            id: segment
            required property string modelData
            objectName: segments.objectName + "." + modelData
            width: segments.segmentWidth
            height: 16
            radius: 4
            color: segments.current === modelData ? segments.fill : Qt.rgba(0.5, 0.5, 0.5, 0.18)
            Text {
                anchors.centerIn: parent
                text: parent.modelData
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: segments.current === parent.modelData ? ThemeKit.inkOn(segment.color) : segments.textColor
            }
            MouseArea {
                anchors.fill: parent
                enabled: segments.enabled
                onClicked: if (segments.current !== parent.modelData) segments.picked(parent.modelData)
            }
        }
    }
}
