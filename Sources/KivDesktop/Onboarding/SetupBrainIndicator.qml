import QtQuick

// The setup model's download in the corner while it runs.
Item {
    id: indicator

    property string status

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    width: implicitWidth
    height: implicitHeight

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
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        OnboardingSpinner {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: indicator.visible
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Column {
            spacing: 2

            Text {
                text: "Vello's brain"
                textFormat: Text.PlainText
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.5
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.85)
            }
            Text {
                objectName: "status"
                text: indicator.status
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
    }
}
