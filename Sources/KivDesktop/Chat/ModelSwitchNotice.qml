import QtQuick
import Kiv.Theme

// The notice of an applied model switch, at the top of the window for as
// long as the prompts hold its note; it slides in from the top and fades.
Item {
    id: notice

    required property QtObject prompts
    required property QtObject theme

    readonly property bool shown: prompts.noticeText !== ""
    width: Math.min(480, row.implicitWidth + 24)
    height: row.implicitHeight + 16
    opacity: shown ? 1 : 0
    transform: Translate { y: notice.shown ? 0 : -notice.height - 12; Behavior on y { NumberAnimation { duration: 180 } } }
    Behavior on opacity { NumberAnimation { duration: 180 } }

    Rectangle {
        anchors.fill: parent
        radius: notice.theme.radiusTight
        color: notice.theme.barBackground
        border { width: 0.5; color: notice.theme.cardStroke }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "wand.and.stars"
            size: 12
            bold: true
            color: notice.theme.isLight ? "black" : "white"
        }
        Text {
            objectName: "kiv.modelSwitch.noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 480 - 24 - 20)
            text: notice.prompts.noticeText
            textFormat: Text.PlainText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: notice.theme.isLight ? "black" : "white"
        }
    }
}
