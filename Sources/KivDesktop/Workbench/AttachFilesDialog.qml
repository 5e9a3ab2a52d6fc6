import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// The paperclip's dialog, in a file of its own so the dialogs' module loads
// at the first click, not with the bar.
SheetFileDialog {
    objectName: "kiv.workbench.filePicker"
    title: "Attach files"
    acceptLabel: "Attach"
    fileMode: FileDialog.OpenFiles
}
