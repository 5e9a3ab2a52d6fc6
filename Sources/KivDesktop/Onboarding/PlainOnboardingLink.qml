import QtQuick

// A quiet way on beside an onboarding step's main button: plain text that
// reacts to a click.
Text {
    id: link

    signal activated()

    textFormat: Text.PlainText
    font.pixelSize: 13
    color: Qt.rgba(1, 1, 1, 0.5)
    opacity: enabled ? 1 : 0.5

    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
