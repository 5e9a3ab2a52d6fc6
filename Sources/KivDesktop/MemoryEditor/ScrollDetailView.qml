import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One scroll in full, as it was when the sheet opened: its text (plain,
// selectable), category, source, importance, reads, entities, recording
// time and pin, with Pin or Unpin, Edit and Forget. Every action closes it.
ThemedSheet {
    id: sheet

    // The copy the sheet shows; empty while closed.
    property var scroll: ({})
    readonly property bool pinned: scroll.pinned === true
    readonly property color secondary: sheetTheme.textSecondary
    readonly property color primary: sheetTheme.textPrimary[0]

    signal editAsked()
    signal pinAsked()
    signal forgetAsked()

    objectName: "kiv.memoryEditor.detail"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 480
    padding: 20
    closePolicy: Popup.CloseOnEscape

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        font.capitalization: Font.AllUppercase
        color: sheet.secondary
    }

    contentItem: Column {
        spacing: 16
        Item {
            width: parent.width
            height: closeButton.implicitHeight
            Text { text: "Scroll Detail"; font.pixelSize: 16; font.weight: Font.DemiBold; color: sheet.primary; anchors.verticalCenter: parent.verticalCenter }
            Button {
                id: closeButton
                objectName: "kiv.memoryEditor.detailClose"
                anchors.right: parent.right
                flat: true
                text: "Close"
                font.pixelSize: 13
                onClicked: sheet.close()
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(sheet.secondary.r, sheet.secondary.g, sheet.secondary.b, 0.3) }
        ScrollView {
            width: parent.width
            height: Math.min(sections.implicitHeight, 360)
            contentWidth: availableWidth
            Column {
                id: sections
                width: parent.width
                spacing: 14
                Column {
                    width: parent.width
                    spacing: 4
                    Caption { text: "Text" }
                    TextEdit {
                        objectName: "kiv.memoryEditor.detailText"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: sheet.scroll.text || ""
                        font.pixelSize: 13
                        color: sheet.primary
                    }
                    Text {
                        visible: sheet.scroll.cut === true
                        text: "Scroll too long to show in full."
                        font.pixelSize: 11
                        color: sheet.secondary
                    }
                }
                Row {
                    spacing: 24
                    Column { spacing: 4; Caption { text: "Category" } EditorBadge { text: sheet.scroll.category || ""; tint: "#af52de"; fontSize: 11; horizontalPadding: 8; verticalPadding: 3 } }
                    Column { spacing: 4; Caption { text: "Source" } EditorBadge { text: sheet.scroll.source || ""; tint: "#8e8e93"; fontSize: 11; horizontalPadding: 8; verticalPadding: 3 } }
                    Column { spacing: 4; Caption { text: "Importance" } Text { textFormat: Text.PlainText; text: sheet.scroll.importance || ""; font.pixelSize: 12; font.family: "monospace"; color: sheet.primary } }
                    Column { spacing: 4; Caption { text: "Access" } Text { textFormat: Text.PlainText; text: sheet.scroll.access || ""; font.pixelSize: 12; font.family: "monospace"; color: sheet.primary } }
                }
                Column {
                    width: parent.width
                    spacing: 4
                    visible: (sheet.scroll.entities || []).length > 0
                    Caption { text: "Entities" }
                    Flow {
                        objectName: "kiv.memoryEditor.detailEntities"
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: sheet.scroll.entities || []
                            EditorBadge { required property string modelData; text: modelData; tint: "#007aff"; fontSize: 11; horizontalPadding: 8; verticalPadding: 3 }
                        }
                    }
                }
                Column {
                    spacing: 4
                    Caption { text: "Recorded" }
                    Row {
                        Text { textFormat: Text.PlainText; text: sheet.scroll.recordedDate || ""; font.pixelSize: 12; color: sheet.primary }
                        Text { text: " at "; font.pixelSize: 12; color: sheet.secondary }
                        Text { textFormat: Text.PlainText; text: sheet.scroll.recordedTime || ""; font.pixelSize: 12; color: sheet.primary }
                    }
                }
                Row {
                    visible: sheet.pinned
                    spacing: 6
                    SymbolIcon { name: "pin.fill"; size: 10; color: "#ffcc00" }
                    Text { text: "Pinned \u2014 exempt from decay"; font.pixelSize: 11; color: sheet.secondary }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Qt.rgba(sheet.secondary.r, sheet.secondary.g, sheet.secondary.b, 0.3) }
        Item {
            width: parent.width
            height: forgetButton.implicitHeight
            Row {
                spacing: 10
                PlainButton {
                    id: pinButton
                    objectName: "kiv.memoryEditor.detailPin"
                    text: sheet.pinned ? "Unpin" : "Pin"
                    PlainToolTip {
                        visible: pinButton.hovered
                        text: sheet.pinned ? "Allow this scroll to decay normally" : "Exempt this scroll from importance decay"
                    }
                    onClicked: { sheet.pinAsked(); sheet.close() }
                }
                Button {
                    objectName: "kiv.memoryEditor.detailEdit"
                    text: "Edit"
                    ToolTip.visible: hovered
                    ToolTip.text: "Edit text and importance"
                    onClicked: { sheet.editAsked(); sheet.close() }
                }
            }
            Button {
                id: forgetButton
                objectName: "kiv.memoryEditor.detailForget"
                anchors.right: parent.right
                text: "Forget"
                ToolTip.visible: hovered
                ToolTip.text: "Permanently remove this scroll"
                onClicked: { sheet.forgetAsked(); sheet.close() }
            }
        }
    }
}
