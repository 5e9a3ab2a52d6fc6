import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// Every folder dialog the desktop opens, shown as SheetFileDialog shows a
// file dialog.
FolderDialog {
    id: dialog
    // A person's files start in their home folder, not in the folder the
    // program was started from; a dialog that names a folder of its own
    // opens there.
    currentFolder: ThemeKit.homeFolder()
    Component.onCompleted: ThemeKit.showInOwnerWindow(dialog)
    onVisibleChanged: if (visible) ThemeKit.clearPathBarGround(dialog)
}
