import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The record slot: a ring while idle, a stop sign and the running time
// while recording.
Item {
    id: recordButton

    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    property string help
    readonly property bool recording: barChrome.recording.isRecording
    readonly property string shownHelp: recording ? "Stop recording (" + barChrome.recording.elapsedString + ")" : help
    readonly property real padding: recording ? 6 : 2
    // The ring and the stop sign: red in the shade the theme reads it in.
    readonly property color red: ThemeKit.legibleIn(barChrome.theme.mode, Qt.rgba(1, 0, 0, 1))
    objectName: "kiv.bar.item.record"
    implicitWidth: recordRow.implicitWidth + 2 * padding
    implicitHeight: 22
    Behavior on implicitWidth { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(recordButton.red.r, recordButton.red.g, recordButton.red.b, recordButton.recording ? 0.14 : 0.03)
    }
    Row {
        id: recordRow
        anchors.centerIn: parent
        spacing: 5
        Item {
            width: 22; height: 22
            Rectangle {
                anchors.centerIn: parent
                width: 14; height: 14; radius: 7
                color: "transparent"
                border.width: 1.5
                border.color: recordButton.recording ? "transparent" : recordButton.red
            }
            Rectangle {
                objectName: "kiv.bar.record.stop"
                anchors.centerIn: parent
                width: recordButton.recording ? 9 : 12
                height: width
                radius: recordButton.recording ? 2 : 6
                color: recordButton.recording ? recordButton.red : "transparent"
                Behavior on width { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
            }
        }
        Text {
            objectName: "kiv.bar.record.elapsed"
            visible: recordButton.recording
            anchors.verticalCenter: parent.verticalCenter
            text: barChrome.recording.elapsedString
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.8)
        }
    }
    MouseArea {
        id: recordArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: barChrome.recording.toggle()
    }
    PlainToolTip {
        visible: recordArea.containsMouse && barChrome.openMenus === 0 && !barChrome.recordNoticeShown
        delay: 600
        text: recordButton.shownHelp
    }
    Rectangle {
        objectName: "kiv.bar.record.notice"
        visible: barChrome.recordNoticeShown
        anchors.left: parent.left
        anchors.bottom: parent.top
        anchors.bottomMargin: 6
        width: recordNotice.width + 16
        height: recordNotice.implicitHeight + 8
        radius: 6
        color: barChrome.theme && barChrome.theme.isLight ? "#f4f4f4" : "#2a2a2a"
        Text {
            id: recordNotice
            objectName: "kiv.bar.record.noticeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 420)
            elide: Text.ElideRight
            text: barChrome.recording ? barChrome.recording.lastError : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: barChrome.primary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: barChrome.recording.dismissError()
        }
    }
}
