import QtQuick
import Kiv.Theme

// A check box of the legal step: the box, a short text and a link that
// opens the page it names.
Row {
    id: box

    property bool checked: false
    property string text
    property string linkLabel
    signal linkActivated()

    spacing: 8

    Rectangle {
        objectName: "box"
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        radius: 4
        color: box.checked ? "white" : "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, box.checked ? 1 : 0.5)

        SymbolIcon {
            anchors.centerIn: parent
            visible: box.checked
            name: "checkmark"
            size: 12
            color: "black"
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: box.checked = !box.checked
        }
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            text: box.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.85)

            MouseArea {
                anchors.fill: parent
                onClicked: box.checked = !box.checked
            }
        }
        Text {
            objectName: "link"
            text: box.linkLabel
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Qt.rgba(0, 0.9, 1, 1)

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: box.linkActivated()
            }
        }
    }
}
