import QtQuick
import Kiv.Theme

// A small outward link: its text and an arrow, in the link colour.
Item {
    id: link

    property string text
    property real topPadding: 0
    signal activated()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + topPadding

    Row {
        id: label
        y: link.topPadding
        spacing: 3

        Text {
            objectName: "text"
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0, 0.7, 1, 1))
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.up.right"
            size: 9
            color: Qt.rgba(0, 0.7, 1, 1)
        }
    }
    MouseArea {
        anchors.fill: label
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
