import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The bug report sheet: what happened (at least 5 characters), an optional
// name and e-mail for a reply, the diagnostics that go with it, and Send.
// Where the build has nowhere to send to, the notice above the description
// says so first. `form` is a fresh report each time the sheet opens.
ThemedSheet {
    id: sheet

    property QtObject form: null
    required property QtObject theme

    readonly property color primary: theme.isLight ? "black" : "white"
    readonly property color secondary: theme.textSecondary

    objectName: "kiv.bugReport"
    modal: true
    closePolicy: Popup.CloseOnEscape
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 560
    // As tall as the form, so its last field lies above the buttons, and
    // never taller than the window: then the form scrolls between them.
    height: Math.min(titleBand.height + 2 + fields.height + 40 + actionRow.height,
                     Overlay.overlay ? Overlay.overlay.height - 40 : 560)
    padding: 0
    sheetTheme: theme
    // What happened is what the sheet is for: it holds the keys as it opens.
    onOpened: description.forceActiveFocus(Qt.PopupFocusReason)

    component Caption: Text { textFormat: Text.PlainText; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 0.6; color: sheet.secondary }
    component DiagnosticRow: Row {
        property string label
        property string value
        spacing: 10
        Text { width: 60; textFormat: Text.PlainText; text: parent.label; font.pixelSize: 10; color: sheet.secondary }
        TextEdit { textFormat: TextEdit.PlainText; text: parent.value; readOnly: true; selectByMouse: true; font.family: "monospace"; font.pixelSize: 11; color: sheet.primary }
    }

    contentItem: Column {
        visible: sheet.form !== null
        Item {
            id: titleBand
            width: parent.width; height: header.height + 28
            Column {
                id: header
                x: 20; y: 14
                Row {
                    spacing: 6
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "ladybug.fill"; size: 15; color: sheet.primary }
                    Text { text: "Report a bug"; font.pixelSize: 15; font.weight: Font.DemiBold; color: sheet.primary }
                }
                Text {
                    text: sheet.form && sheet.form.hasEndpoint ? "Goes straight to the bug-report address; anonymous unless you fill in the optional fields."
                                                               : "This build cannot send bug reports."
                    textFormat: Text.PlainText
                    font.pixelSize: 11; color: sheet.secondary
                }
            }
            SymbolIcon {
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 22; height: 22
                name: "xmark"; size: 11; bold: true; color: sheet.secondary
                TapHandler { onTapped: sheet.close() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: sheet.secondary; opacity: 0.4 }
        ScrollView {
            objectName: "kiv.bugReport.form"
            width: parent.width
            height: Math.max(0, sheet.height - titleBand.height - 2 - actionRow.height)
            clip: true
            contentWidth: availableWidth
            contentHeight: fields.height + 40
            Column {
                id: fields
                x: 20; y: 20
                width: sheet.width - 40
                spacing: 14
                Rectangle {
                    visible: notice.text.length > 0
                    width: parent.width; height: notice.implicitHeight + 20; radius: 8
                    color: Qt.rgba(1, 0.6, 0, 0.12)
                    border.width: 0.5; border.color: Qt.rgba(1, 0.6, 0, 0.5)
                    Text {
                        id: notice
                        objectName: "kiv.bugReport.notice"
                        x: 10; y: 10; width: parent.width - 20
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: sheet.form ? sheet.form.notice : ""
                        font.pixelSize: 12; color: sheet.primary
                    }
                }
                Column {
                    width: parent.width; spacing: 6
                    Caption { text: "WHAT HAPPENED?" }
                    TextArea {
                        id: description
                        objectName: "kiv.bugReport.description"
                        width: parent.width; height: 180
                        font.pixelSize: 13; wrapMode: TextEdit.Wrap
                        color: sheet.primary
                        enabled: sheet.form && !sheet.form.isSending && !sheet.form.didSucceed
                        text: sheet.form ? sheet.form.description : ""
                        textFormat: TextEdit.PlainText
                        onTextChanged: if (sheet.form) sheet.form.description = text
                        background: Rectangle { radius: 8; color: Qt.rgba(0.5, 0.5, 0.5, 0.06); border.width: 0.5; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18) }
                    }
                    Row {
                        spacing: 8
                        Text { textFormat: Text.PlainText; text: sheet.form ? sheet.form.counterText : ""; font.pixelSize: 10; color: sheet.secondary }
                        Text {
                            objectName: "kiv.bugReport.tooShort"
                            visible: sheet.form !== null && sheet.form.isTooShort
                            text: "Needs at least 5 characters"; font.pixelSize: 10; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
                        }
                    }
                }
                Column {
                    width: parent.width; spacing: 8
                    Caption { text: "OPTIONAL — IF YOU WANT A REPLY" }
                    TextField {
                        objectName: "kiv.bugReport.name"
                        width: parent.width; placeholderText: "Name"
                        enabled: sheet.form && !sheet.form.isSending && !sheet.form.didSucceed
                        onTextChanged: if (sheet.form) sheet.form.name = text
                    }
                    TextField {
                        objectName: "kiv.bugReport.email"
                        width: parent.width; placeholderText: "Email"
                        enabled: sheet.form && !sheet.form.isSending && !sheet.form.didSucceed
                        onTextChanged: if (sheet.form) sheet.form.email = text
                    }
                }
                Column {
                    width: parent.width; spacing: 8
                    Caption { text: "WHAT WE'LL ATTACH" }
                    Rectangle {
                        width: parent.width; height: diagnostics.height + 20; radius: 8
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.05)
                        Column {
                            id: diagnostics
                            x: 10; y: 10; spacing: 3
                            DiagnosticRow { label: "Version"; value: sheet.form ? sheet.form.versionText : "" }
                            DiagnosticRow { label: "OS"; value: sheet.form ? sheet.form.osText : "" }
                            DiagnosticRow { label: "Machine"; value: sheet.form ? sheet.form.machineText : "" }
                        }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: sheet.secondary; opacity: 0.4 }
        Item {
            id: actionRow
            // A failure's whole line shows, its fix included.
            width: parent.width; height: Math.max(60, result.visible ? result.contentHeight + 28 : 0)
            SymbolIcon {
                id: resultMark
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                visible: result.visible
                name: sheet.form && sheet.form.didSucceed ? "checkmark.circle.fill" : "xmark.circle.fill"
                size: 12
                color: result.color
            }
            Text {
                id: result
                objectName: "kiv.bugReport.result"
                anchors { left: resultMark.right; leftMargin: 4; verticalCenter: parent.verticalCenter; right: buttons.left; rightMargin: 8 }
                visible: text.length > 0
                wrapMode: Text.Wrap
                text: sheet.form ? sheet.form.resultMessage : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, sheet.form && sheet.form.didSucceed ? "green" : "red")
            }
            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                spacing: 8
                PlainButton { id: cancel; objectName: "kiv.bugReport.cancel"; text: sheet.form ? sheet.form.dismissLabel : "Cancel"; onClicked: sheet.close() }
                PlainButton {
                    id: send
                    objectName: "kiv.bugReport.send"
                    highlighted: true
                    text: sheet.form ? sheet.form.sendLabel : "Send"
                    enabled: sheet.form !== null && sheet.form.canSend
                    onClicked: sheet.form.send()
                    // While it cannot send it is only a faint outline, never a
                    // filled button like Cancel beside it.
                    opacity: enabled ? 1 : 0.5
                    background: Rectangle {
                        objectName: "kiv.bugReport.send.background"
                        // Cancel's height, so the two stand on one line.
                        implicitWidth: 100
                        implicitHeight: cancel.implicitHeight
                        color: !send.enabled ? "transparent" : send.down ? Qt.darker(send.palette.dark, 1.25) : send.palette.dark
                        border.width: send.enabled ? (send.visualFocus ? 2 : 0) : 1
                        border.color: send.enabled ? send.palette.highlight : sheet.secondary
                    }
                }
            }
        }
    }
    Shortcut { sequence: "Return"; enabled: sheet.opened && sheet.form !== null && sheet.form.canSend; onActivated: sheet.form.send() }
}
