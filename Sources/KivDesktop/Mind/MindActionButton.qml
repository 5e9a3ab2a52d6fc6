import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One of the two large buttons of the reflect and dream row.
Item {
    id: button

    property string title
    property string icon
    property string subtitle
    property color tint
    property bool running: false
    property bool disabled: false
    signal triggered()

    readonly property Theme theme: ThemeEnvironment.theme

    implicitHeight: 62
    opacity: disabled && !running ? 0.5 : 1

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: button.theme ? Qt.rgba(button.theme.cardBackground.r, button.theme.cardBackground.g, button.theme.cardBackground.b, button.theme.cardBackground.a * 0.55) : "#222"
        border.width: 1
        border.color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.running ? 0.6 : 0.22)
    }
    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        SymbolIcon { name: button.icon; size: 18; color: button.theme ? ThemeKit.legibleIn(button.theme.mode, button.tint) : button.tint; width: 24; anchors.verticalCenter: parent.verticalCenter }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "title"
                text: button.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: button.theme && button.theme.isLight ? "#1c1c1e" : "white"
            }
            Text { textFormat: Text.PlainText; text: button.subtitle; font.pixelSize: 11; color: button.theme ? button.theme.textSecondary : "gray" }
        }
    }
    BusyIndicator {
        visible: button.running
        running: button.running
        width: 20
        height: 20
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    MouseArea {
        anchors.fill: parent
        enabled: !button.disabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.triggered()
    }
}
