import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The edit of one scroll: its text as plain text and its importance, saved
// with Save (Return) while the brain re-embeds it, cancelled with Cancel or
// Escape. A save in flight keeps the sheet open until it ends; a refused
// one keeps what was typed and shows why.
ThemedSheet {
    id: sheet

    property QtObject editor: null
    readonly property color secondary: sheetTheme.textSecondary
    readonly property color primary: sheetTheme.textPrimary[0]

    objectName: "kiv.memoryEditor.editSheet"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 480
    padding: 20
    visible: editor !== null && editor.isEditing
    // Escape is handled below, so a save in flight is not torn down.
    closePolicy: Popup.NoAutoClose
    onOpened: textArea.forceActiveFocus()

    contentItem: Column {
        spacing: 14
        Keys.onEscapePressed: (event) => { event.accepted = true; if (!sheet.editor.isSavingEdit) sheet.editor.cancelEdit() }
        Item {
            width: parent.width
            height: title.implicitHeight
            Row {
                id: title
                spacing: 6
                SymbolIcon { name: "pencil"; size: 13; color: sheet.primary }
                Text { text: "Edit scroll"; font.pixelSize: 13; font.weight: Font.DemiBold; color: sheet.primary }
            }
            Text {
                anchors.right: parent.right
                text: sheet.editor ? sheet.editor.editingID : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: sheet.secondary
            }
        }
        Column {
            width: parent.width
            spacing: 4
            Text { text: "Text"; font.pixelSize: 10; font.weight: Font.Medium; color: sheet.secondary }
            Rectangle {
                width: parent.width
                height: Math.max(100, textArea.implicitHeight) + 16
                radius: 6
                color: sheet.sheetTheme.inputBackground
                border.color: sheet.sheetTheme.cardStroke
                border.width: 1
                TextEdit {
                    id: textArea
                    objectName: "kiv.memoryEditor.editText"
                    anchors.fill: parent
                    anchors.margins: 8
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    font.pixelSize: 12
                    color: sheet.primary
                    text: sheet.editor ? sheet.editor.editText : ""
                    onTextChanged: if (sheet.editor && text !== sheet.editor.editText) sheet.editor.editText = text
                    Keys.onEscapePressed: (event) => { event.accepted = true; if (!sheet.editor.isSavingEdit) sheet.editor.cancelEdit() }
                }
            }
        }
        Column {
            width: parent.width
            spacing: 4
            Item {
                width: parent.width
                height: importanceValue.implicitHeight
                Text { text: "Importance"; font.pixelSize: 10; font.weight: Font.Medium; color: sheet.secondary }
                Text {
                    id: importanceValue
                    objectName: "kiv.memoryEditor.editImportanceText"
                    anchors.right: parent.right
                    text: sheet.editor ? sheet.editor.editImportance.toFixed(2) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: sheet.secondary
                }
            }
            Slider {
                objectName: "kiv.memoryEditor.editImportance"
                width: parent.width
                from: 0
                to: 1
                value: sheet.editor ? sheet.editor.editImportance : 0
                onMoved: sheet.editor.editImportance = value
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Saving a new text re-embeds via Ollama (nomic-embed-text). This can take a moment."
            font.pixelSize: 9
            color: Qt.rgba(sheet.secondary.r, sheet.secondary.g, sheet.secondary.b, 0.8 * sheet.secondary.a)
        }
        Text {
            objectName: "kiv.memoryEditor.editError"
            width: parent.width
            visible: sheet.editor !== null && sheet.editor.error !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: sheet.editor ? sheet.editor.error : ""
            font.pixelSize: 10
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "kiv.memoryEditor.editCancel"
                text: "Cancel"
                enabled: sheet.editor !== null && !sheet.editor.isSavingEdit
                onClicked: sheet.editor.cancelEdit()
            }
            PlainButton {
                objectName: "kiv.memoryEditor.editSave"
                text: sheet.editor && sheet.editor.isSavingEdit ? "Saving\u2026" : "Save"
                enabled: sheet.editor !== null && !sheet.editor.isSavingEdit
                highlighted: true
                onClicked: sheet.editor.commitEdit()
            }
        }
    }
}
