import QtQuick
import Kiv.Theme

// A bordered button of the studio: a title with its symbol, system 12
// semibold; `prominent` fills it with the accent colour.
Rectangle {
    id: button

    property string title
    property string symbol
    property color tint: "white"
    property bool prominent: false
    signal clicked()

    implicitWidth: Math.max(72, label.implicitWidth + 24)
    implicitHeight: 28
    radius: 6
    color: prominent ? (press.pressed ? "#0050a8" : "#0062cc") : Qt.rgba(1, 1, 1, press.pressed ? 0.2 : 0.1)
    border.color: prominent ? "transparent" : Qt.rgba(1, 1, 1, 0.18)
    border.width: 1

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            name: button.symbol
            size: 13
            color: button.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: button.objectName + ".title"
            text: button.title
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: 12
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: press
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
