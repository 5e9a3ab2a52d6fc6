import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The Quick Notes sheet: the folder sidebar, the note list and the editor,
// with the confirmations of a folder's and a note's deletion. Its model is
// its own and goes with it; Ctrl+N makes a note as "New Note" does.
Rectangle {
    id: sheet

    property QtObject sheets: null
    property var model: null
    property string deleteFolderID: ""
    property string deleteNoteID: ""
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color ink: theme && theme.isLight ? "black" : "white"

    objectName: "kiv.quicknotes.sheet"
    color: theme ? theme.canvasBackground : "black"
    Component.onCompleted: if (sheets) model = sheets.makeSheet(sheet)

    // Ctrl+N is the sheet's while the keyboard is in it: taken before the
    // window's own shortcuts of that key (a new window, a new canvas) see it.
    Keys.onShortcutOverride: event => event.accepted = event.matches(StandardKey.New)
    Keys.onPressed: event => {
        if (!event.matches(StandardKey.New) || !sheet.model)
            return
        sheet.model.newNote()
        event.accepted = true
    }

    Text {
        id: problem
        objectName: "kiv.quicknotes.loadProblem"
        visible: sheet.model && sheet.model.loadProblem !== ""
        height: visible ? implicitHeight + 12 : 0
        width: parent.width
        padding: 6
        leftPadding: 12
        text: sheet.model ? sheet.model.loadProblem : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9500")
    }

    Row {
        anchors.top: problem.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        QuickNotesFolderSidebar {
            width: 150
            height: parent.height
            model: sheet.model
            onDeleteFolderRequested: folderID => sheet.deleteFolderID = folderID
        }
        Rectangle { width: 1; height: parent.height; color: sheet.theme ? sheet.theme.cardStroke : "gray" }
        QuickNoteList {
            width: 220
            height: parent.height
            model: sheet.model
            onDeleteNoteRequested: noteID => sheet.deleteNoteID = noteID
        }
        Rectangle { width: 1; height: parent.height; color: sheet.theme ? sheet.theme.cardStroke : "gray" }
        QuickNoteEditor {
            width: parent.width - 150 - 220 - 2
            height: parent.height
            model: sheet.model
        }
    }

    onDeleteFolderIDChanged: if (deleteFolderID !== "") folderAlert.open()
    onDeleteNoteIDChanged: if (deleteNoteID !== "") noteAlert.open()

    Dialog {
        id: folderAlert
        objectName: "kiv.quicknotes.deleteFolderAlert"
        anchors.centerIn: parent
        modal: true
        title: "Delete folder?"
        // Named, as a person checks what goes before it goes; a name is the
        // person's own text, shown as it is.
        Label {
            objectName: "kiv.quicknotes.deleteFolderAlert.text"
            text: "The folder \u201c" + sheet.model.folderName(sheet.deleteFolderID) + "\u201d is deleted. Notes inside it move to Unfiled."
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { sheet.model.deleteFolder(sheet.deleteFolderID); folderAlert.close() } }
        }
        onClosed: sheet.deleteFolderID = ""
    }
    Dialog {
        id: noteAlert
        objectName: "kiv.quicknotes.deleteNoteAlert"
        anchors.centerIn: parent
        modal: true
        title: "Delete note?"
        Label {
            objectName: "kiv.quicknotes.deleteNoteAlert.text"
            text: "The note \u201c" + sheet.model.noteTitle(sheet.deleteNoteID) + "\u201d is deleted and cannot be brought back."
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { sheet.model.deleteNote(sheet.deleteNoteID); noteAlert.close() } }
        }
        onClosed: sheet.deleteNoteID = ""
    }
}
