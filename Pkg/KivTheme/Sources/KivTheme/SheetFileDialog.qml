import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// Every file dialog the desktop opens. Qt's dialog is a sheet inside the
// window it belongs to, cut to that window's size: it shows in the window its
// view lies in or, for a window that hangs on another (the workbench's, which
// reaches above the screen and takes no keys), in the window at the top of
// that chain; the workbench lying over that one stands aside while it is open.
FileDialog {
    id: dialog
    // A person's files start in their home folder, not in the folder the
    // program was started from; a dialog that names a folder of its own
    // opens there.
    currentFolder: ThemeKit.homeFolder()
    Component.onCompleted: ThemeKit.showInOwnerWindow(dialog)
    onVisibleChanged: if (visible) ThemeKit.clearPathBarGround(dialog)
}
