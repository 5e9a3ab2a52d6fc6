import QtQuick

// A small help label shown under a title-bar control while it is hovered.
Rectangle {
    property alias text: label.text
    z: 100
    y: parent.height + 4
    width: label.implicitWidth + 12
    height: label.implicitHeight + 6
    radius: 4
    color: Qt.rgba(0.1, 0.1, 0.1, 0.95)
    Text {
        id: label
        anchors.centerIn: parent
        color: "white"
        font.pixelSize: 11
    }
}
