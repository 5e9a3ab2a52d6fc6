import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Why a pull was refused, in red beside what was pressed, until its "×" is
// clicked or another pull starts.
Item {
    id: note

    property string text
    signal dismissed()

    visible: text.length > 0
    implicitHeight: visible ? Math.max(message.implicitHeight, dismiss.implicitHeight) : 0

    Text {
        id: message
        objectName: "failureText"
        width: note.width - dismiss.width - 6
        anchors.verticalCenter: parent.verticalCenter
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e0483e")
    }
    ToolButton {
        id: dismiss
        objectName: "failureDismiss"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 20
        implicitHeight: 20
        padding: 0
        onClicked: note.dismissed()
        background: Item {}
        contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 12; color: "#e0483e" }
        PlainToolTip { visible: dismiss.hovered; text: "Dismiss" }
    }
}
