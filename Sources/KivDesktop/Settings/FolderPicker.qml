import QtQuick
import Kiv.Theme

// Lets the user choose one folder (new folders may be made in it) and
// answers its file-system path; a cancelled choice answers nothing.
Item {
    id: picker
    property string title: ""
    property string acceptLabel: ""
    signal picked(string path)

    function open() { dialog.open() }

    SheetFolderDialog {
        id: dialog
        objectName: "kiv.settings.folderDialog"
        title: picker.title
        acceptLabel: picker.acceptLabel
        onAccepted: {
            const url = selectedFolder.toString()
            if (url.startsWith("file://"))
                picker.picked(decodeURIComponent(url.substring(7)))
        }
    }
}
