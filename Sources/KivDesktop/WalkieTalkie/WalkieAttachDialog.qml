import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// The attach button's dialog, in a file of its own so the dialogs' module
// loads at the first click, not with the window.
SheetFileDialog {
    objectName: "kiv.walkieTalkie.attachDialog"
    title: "Attach"
    acceptLabel: "Attach"
    fileMode: FileDialog.OpenFile
}
