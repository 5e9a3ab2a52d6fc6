import QtQuick
import Kiv.Theme

// In place of the run's rows when the setup model's download failed after
// the user started: what it is, how far it got, and why it stopped.
Column {
    id: pane

    required property QtObject screen
    property color failureOrange

    spacing: 14

    Row {
        width: parent.width
        spacing: 12

        SymbolIcon {
            width: 32
            name: "brain.head.profile"
            size: 22
            color: Qt.rgba(1, 1, 1, 0.8)
        }
        Column {
            width: parent.width - 44
            spacing: 4

            Text {
                objectName: "downloadTitle"
                width: parent.width
                text: "Downloading Vello's brain"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                width: parent.width
                text: "~3 GB, one time. Persists across updates — you won't see this again."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
    }
    Rectangle {
        objectName: "bar"
        width: parent.width
        height: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.06)
        opacity: pane.screen.downloadSized ? 1.0 : 0.5

        Rectangle {
            objectName: "fill"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            radius: 3
            width: parent.width * Math.max(0, Math.min(1, pane.screen.downloadFraction))
            color: Qt.rgba(1, 1, 1, 0.7)
            Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.Linear } }
        }
    }
    Text {
        text: "—"
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 12
        color: Qt.rgba(1, 1, 1, 0.55)
    }
    Column {
        width: parent.width
        spacing: 6
        topPadding: 6

        Text {
            objectName: "failureHeadline"
            text: "Download failed."
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: pane.failureOrange
        }
        Text {
            objectName: "failureMessage"
            width: parent.width
            text: pane.screen.downloadFailure
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
