import QtQuick
import QtQuick.Controls
import QtQuick.Window

// Asks the user whether an action a model wants to take may go ahead: the
// question naming it ("Run this shell command?", "Click at 120, 80 in
// Files?"), the whole action and where it acts, with Deny (the default,
// also on Escape) and Run, which Return presses only once the user has moved
// to it. The next waiting question shows at once.
//
// A window of its own above every other, the workbench's included, so the
// question is seen whichever window the user looks at; it takes the
// keyboard when it shows and leaves the windows below it as they were.
Window {
    id: sheet

    // Without a request queue the sheet never shows.
    property QtObject request: null
    required property QtObject theme

    objectName: "kiv.shellConfirm"
    title: "Kiv: approve an action"
    flags: Qt.Dialog | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "#202022"
    width: 520
    height: body.implicitHeight
    readonly property bool asking: request !== null && request.hasRequest
    readonly property bool tellingWithdrawn: !asking && request !== null && request.withdrawnNotice !== ""
    visible: asking || tellingWithdrawn
    onVisibleChanged: {
        if (!visible)
            return
        var over = sheet.transientParent
        if (over && over.visible) {
            x = over.x + Math.max(0, (over.width - width) / 2)
            y = over.y + Math.max(0, (over.height - height) / 3)
        } else {
            x = screen.virtualX + (screen.width - width) / 2
            y = screen.virtualY + (screen.height - height) / 3
        }
        raise()
        requestActivate()
        if (asking)
            denyButton.forceActiveFocus()
    }
    // Closing the question is saying no to it.
    onClosing: function(close) {
        close.accepted = false
        if (request && request.hasRequest)
            request.deny()
        else if (request)
            request.dismissWithdrawnNotice()
    }

    Timer {
        running: sheet.tellingWithdrawn
        interval: 6000
        onTriggered: sheet.request.dismissWithdrawnNotice()
    }

    Column {
        id: body
        width: sheet.width
        spacing: 14
        topPadding: 22
        bottomPadding: 22
        Keys.onEscapePressed: sheet.asking ? sheet.request.deny() : sheet.request.dismissWithdrawnNotice()
        Text {
            objectName: "kiv.shellConfirm.withdrawn"
            visible: sheet.tellingWithdrawn
            x: 24
            width: parent.width - 48
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: sheet.request ? sheet.request.withdrawnNotice : ""
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.9)
        }
        Button {
            objectName: "kiv.shellConfirm.dismiss"
            visible: sheet.tellingWithdrawn
            x: 24
            width: sheet.width - 48
            text: "OK"
            onClicked: sheet.request.dismissWithdrawnNotice()
        }
        Text {
            objectName: "kiv.shellConfirm.question"
            visible: sheet.asking
            x: 24
            width: parent.width - 48
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: sheet.request ? sheet.request.question : ""
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.95)
        }
        Rectangle {
            visible: sheet.asking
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
            visible: sheet.asking
            x: 24
            width: parent.width - 48
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            text: sheet.request ? "in " + sheet.request.workingDirectory : ""
            font.pixelSize: 11
            color: Qt.rgba(1, 1, 1, 0.6)
        }
        Row {
            visible: sheet.asking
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
                Keys.onReturnPressed: sheet.request.approve()
                Keys.onEnterPressed: sheet.request.approve()
            }
        }
    }
}
