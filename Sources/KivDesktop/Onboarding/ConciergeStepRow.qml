import QtQuick
import Kiv.Theme

// One step of the concierge's run: a spinner, a green check or an empty
// ring, the label lit by the step's state, its detail, and while active a
// thin bar, faint when the step cannot tell how far it is.
Row {
    id: row

    // "pending", "active" or "done".
    property string stepState: "pending"
    property string label
    property string detail
    property bool hasDetail: false
    // -1: no fraction.
    property real fraction: -1

    spacing: 12

    Item {
        objectName: "icon"
        property string shows: row.stepState
        width: 22
        height: 24

        OnboardingSpinner {
            anchors { top: parent.top; topMargin: 2; horizontalCenter: parent.horizontalCenter }
            width: 22
            height: 22
            visible: row.stepState === "active"
            running: visible
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        SymbolIcon {
            anchors { top: parent.top; topMargin: 2; horizontalCenter: parent.horizontalCenter }
            visible: row.stepState === "done"
            name: "checkmark.circle.fill"
            size: 18
            color: Qt.rgba(0.3, 0.85, 0.5, 1)
        }
        Rectangle {
            anchors { top: parent.top; topMargin: 4; horizontalCenter: parent.horizontalCenter }
            visible: row.stepState === "pending"
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(1, 1, 1, 0.18)
        }
    }
    Column {
        width: row.width - 34
        spacing: 4

        Text {
            objectName: "label"
            width: parent.width
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, row.stepState === "active" ? 0.95 : row.stepState === "done" ? 0.7 : 0.45)
        }
        Text {
            objectName: "detail"
            width: parent.width
            visible: row.hasDetail
            text: row.detail
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: "monospace"
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.55)
        }
        Item {
            width: parent.width
            height: 4
            visible: row.stepState === "active"

            Rectangle {
                objectName: "bar"
                anchors.fill: parent
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.06)
                opacity: row.fraction >= 0 ? 1.0 : 0.5

                Rectangle {
                    objectName: "fill"
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    radius: 2
                    width: parent.width * Math.max(0, Math.min(1, row.fraction))
                    color: Qt.rgba(1, 1, 1, 0.7)
                    Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.Linear } }
                }
            }
        }
    }
}
