import QtQuick
import Kiv.Theme

// The model pull that goes on behind the later steps: its progress on a
// bordered capsule, or its failure and where to try again.
Item {
    id: pill

    required property QtObject coordinator
    readonly property string kind: coordinator.pullPill

    implicitWidth: (kind === "failed" ? failedRow.implicitWidth : pullingRow.implicitWidth) + 28
    implicitHeight: (kind === "failed" ? failedRow.implicitHeight : pullingRow.implicitHeight) + 20
    height: implicitHeight
    opacity: kind === "" ? 0 : 1
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    // Black beneath the faint fill, so the splash picture of a short
    // header does not show through the text.
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "black"
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.06)
        border.width: pill.kind === "pulling" ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
    Row {
        id: pullingRow
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        visible: pill.kind === "pulling"

        OnboardingSpinner {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: parent.visible
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Column {
            spacing: 2

            Text {
                objectName: "pillTitle"
                text: pill.coordinator.pullPillText
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                objectName: "pillLine"
                text: pill.coordinator.pullPillLine
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.5)
            }
        }
    }
    Row {
        id: failedRow
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        visible: pill.kind === "failed"

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.circle.fill"
            size: 12
            color: Qt.rgba(1, 0.584, 0, 1)
        }
        Text {
            objectName: "pillFailure"
            width: Math.min(implicitWidth, Math.max(120, pill.parent ? pill.parent.width - 110 : 480))
            text: pill.coordinator.pullPillText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.8)
        }
    }
}
