import QtQuick

// A panel of the capsule's page: its title above its content, on white at
// low opacity.
Rectangle {
    id: panel

    property string title
    default property alias content: body.data

    height: column.implicitHeight + 32
    radius: 8
    color: Qt.rgba(1, 1, 1, 0.06)

    Column {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12
        Text { textFormat: Text.PlainText; text: panel.title; font.pixelSize: 20; font.bold: true; color: "white" }
        Column {
            id: body
            width: parent.width
            spacing: 8
        }
    }
}
