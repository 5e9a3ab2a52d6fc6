import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// Every folder dialog the desktop opens, shown as SheetFileDialog shows a
// file dialog.
FolderDialog {
    id: dialog
    Component.onCompleted: ThemeKit.showInOwnerWindow(dialog)
    onVisibleChanged: if (visible) ThemeKit.clearPathBarGround(dialog)
}
