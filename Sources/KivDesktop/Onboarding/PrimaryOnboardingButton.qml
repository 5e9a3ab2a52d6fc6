import QtQuick

// The main action of an onboarding step: a white pill at least 180 wide;
// while not enabled it is faint and ignores clicks.
Item {
    id: button

    property string label
    property bool isEnabled: true
    signal activated()

    implicitWidth: Math.max(180, labelText.implicitWidth + 56)
    implicitHeight: labelText.implicitHeight + 24

    Rectangle {
        objectName: "pill"
        anchors.fill: parent
        radius: 12
        color: button.isEnabled ? "white" : Qt.rgba(1, 1, 1, 0.18)
    }
    Text {
        id: labelText
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: button.isEnabled ? "black" : Qt.rgba(0, 0, 0, 0.4)
    }
    MouseArea {
        anchors.fill: parent
        enabled: button.isEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
