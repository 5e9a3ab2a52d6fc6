import QtQuick
import QtQuick.Controls

// Asks the user whether a shell command a model wants to run may run: the
// whole command and its working directory, with Deny (the default, also on
// Return and Escape) and Run. The next waiting command shows at once.
Popup {
    id: sheet

    // Without a request queue the sheet never shows.
    property QtObject request: null
    required property QtObject theme

    objectName: "kiv.shellConfirm"
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: request !== null && request.hasRequest
    anchors.centerIn: Overlay.overlay
    width: 520
    padding: 0
    background: Rectangle { color: "#202022"; radius: 10 }
    onOpened: denyButton.forceActiveFocus()

    contentItem: Column {
        spacing: 14
        topPadding: 22
        bottomPadding: 22
        Keys.onEscapePressed: sheet.request.deny()
        Text {
            x: 24
            text: "Run this shell command?"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.95)
        }
        Rectangle {
            x: 24
            width: parent.width - 48
            height: Math.min(commandText.implicitHeight + 24, 260)
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.05)
            clip: true
            Flickable {
                anchors.fill: parent
                anchors.margins: 12
                contentHeight: commandText.implicitHeight
                TextEdit {
                    id: commandText
                    objectName: "kiv.shellConfirm.command"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    text: sheet.request ? sheet.request.command : ""
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.92)
                }
            }
        }
        Text {
            objectName: "kiv.shellConfirm.directory"
            x: 24
            width: parent.width - 48
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: sheet.request ? "in " + sheet.request.workingDirectory : ""
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.6)
        }
        Row {
            x: 24
            spacing: 12
            Button {
                id: denyButton
                objectName: "kiv.shellConfirm.deny"
                width: (sheet.width - 60) / 2
                text: "Deny"
                highlighted: true
                onClicked: sheet.request.deny()
                Keys.onReturnPressed: sheet.request.deny()
                Keys.onEnterPressed: sheet.request.deny()
            }
            Button {
                objectName: "kiv.shellConfirm.run"
                width: (sheet.width - 60) / 2
                text: "Run"
                onClicked: sheet.request.approve()
            }
        }
    }
}
