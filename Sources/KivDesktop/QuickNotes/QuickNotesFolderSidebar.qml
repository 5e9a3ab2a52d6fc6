import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The sheet's left column: "All Notes", "Pinned", "Unfiled", the folders
// with their counts, and the new-folder field at its foot.
Item {
    id: sidebar

    property var model
    property bool newFolderActive: false
    property string renamingFolderID: ""
    property string renameDraft: ""
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"

    signal deleteFolderRequested(string folderID)

    objectName: "kiv.quicknotes.sidebar"

    ScrollView {
        id: scroll
        anchors.top: parent.top
        anchors.bottom: divider.top
        width: parent.width
        contentWidth: availableWidth
        // Unseen, the style's sideways bar would still take the presses along
        // the bottom edge.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Column {
            width: scroll.availableWidth
            topPadding: 8
            bottomPadding: 8
            spacing: 1

            QuickNotesSidebarRow {
                objectName: "kiv.quicknotes.sidebar.all"
                width: parent.width
                title: "All Notes"; icon: "tray.full"
                count: sidebar.model ? sidebar.model.allCount : 0
                active: sidebar.model && sidebar.model.filterKind === "all"
                onClicked: sidebar.model.setFilter("all")
            }
            QuickNotesSidebarRow {
                objectName: "kiv.quicknotes.sidebar.pinned"
                width: parent.width
                title: "Pinned"; icon: "pin.fill"
                count: sidebar.model ? sidebar.model.pinnedCount : 0
                active: sidebar.model && sidebar.model.filterKind === "pinned"
                onClicked: sidebar.model.setFilter("pinned")
            }
            QuickNotesSidebarRow {
                objectName: "kiv.quicknotes.sidebar.unfiled"
                width: parent.width
                title: "Unfiled"; icon: "tray"
                count: sidebar.model ? sidebar.model.unfiledCount : 0
                active: sidebar.model && sidebar.model.filterKind === "unfiled"
                onClicked: sidebar.model.setFilter("unfiled")
            }
            Text {
                objectName: "kiv.quicknotes.sidebar.foldersHeader"
                visible: sidebar.model && sidebar.model.folders.length > 0
                leftPadding: 12
                topPadding: 12
                bottomPadding: 4
                text: "FOLDERS"
                font.pixelSize: 9
                font.bold: true
                font.family: "monospace"
                font.letterSpacing: 1.2
                color: sidebar.secondary
            }
            Repeater {
                model: sidebar.model ? sidebar.model.folders : []
                delegate: QuickNotesSidebarRow {
                    required property var modelData
                    objectName: "kiv.quicknotes.folder." + modelData.name
                    property string folderID: modelData.id
                    width: parent.width
                    isFolder: true
                    title: modelData.name; icon: "folder.fill"
                    count: modelData.count
                    active: sidebar.model.filterKind === "folder" && sidebar.model.filterFolderID === modelData.id
                    renaming: sidebar.renamingFolderID === modelData.id
                    renameDraft: sidebar.renameDraft
                    onClicked: sidebar.model.setFilter("folder", modelData.id)
                    onRenameRequested: {
                        sidebar.renameDraft = modelData.name
                        sidebar.renamingFolderID = modelData.id
                    }
                    // The rename ends before the store's answer rebuilds
                    // the rows, this one among them.
                    onRenameCommitted: draft => {
                        const renamed = folderID
                        const folders = sidebar.model
                        sidebar.renamingFolderID = ""
                        sidebar.renameDraft = ""
                        folders.renameFolder(renamed, draft)
                    }
                    onRenameCancelled: sidebar.renamingFolderID = ""
                    onDeleteRequested: sidebar.deleteFolderRequested(modelData.id)
                    onDropped: text => sidebar.model.dropOnFolder(folderID, text)
                }
            }
        }
    }
    Rectangle {
        id: divider
        anchors.bottom: footer.top
        width: parent.width
        height: 1
        color: sidebar.theme ? sidebar.theme.cardStroke : "gray"
    }
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 30

        Row {
            objectName: "kiv.quicknotes.newFolderButton"
            visible: !sidebar.newFolderActive
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "folder.badge.plus"; size: 10; color: sidebar.secondary }
            Text { text: "New Folder"; font.pixelSize: 11; color: sidebar.secondary }
        }
        MouseArea {
            anchors.fill: parent
            visible: !sidebar.newFolderActive
            onClicked: {
                newFolderField.text = ""
                sidebar.newFolderActive = true
            }
        }
        Row {
            visible: sidebar.newFolderActive
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "folder.fill"; size: 10; color: sidebar.secondary }
            PlainTextField {
                id: newFolderField
                objectName: "kiv.quicknotes.newFolderField"
                width: parent.width - 20
                hint: "Folder"
                takesKeysWhenShown: true
                font.pixelSize: 11
                background: null
                padding: 0
                color: sidebar.theme && sidebar.theme.isLight ? "black" : "white"
                Keys.onReturnPressed: commit()
                Keys.onEnterPressed: commit()
                onCancelled: {
                    text = ""
                    sidebar.newFolderActive = false
                }
                function commit() {
                    if (sidebar.model.createFolder(text)) {
                        text = ""
                        sidebar.newFolderActive = false
                    }
                }
            }
        }
    }
}
