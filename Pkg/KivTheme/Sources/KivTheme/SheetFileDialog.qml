import QtQuick
import QtQuick.Dialogs
import Kiv.Theme

// Every file dialog the desktop opens. Qt's dialog fills the window it shows
// in, so it shows in the window its view lies in or, for a window that hangs
// on another (the workbench's, which reaches above the screen and takes no
// keys), in the window at the top of that chain; a window lying over that
// one stands aside while the dialog is open.
FileDialog {
    id: dialog
    Component.onCompleted: ThemeKit.showInOwnerWindow(dialog)
    onVisibleChanged: if (visible) ThemeKit.clearPathBarGround(dialog)
}
