import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The toolbar's Projects popover over the projects panel; deleting a kept
// project asks first, naming it.
Popup {
    id: popup

    property var model
    property color primary
    property color secondary
    property color orange
    property color fill

    objectName: "kiv.webdesigner.projectsPopup"
    padding: 0
    background: Rectangle { color: popup.fill; radius: 8; border.width: 1; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }

    contentItem: ProjectsPanel {
        projects: popup.model ? popup.model.projects : null
        selectedID: popup.model ? popup.model.selectedID : ""
        onPick: projectID => { popup.close(); if (popup.model.selectedID !== projectID) popup.model.select(projectID) }
        onCreateBlank: { popup.close(); popup.model.createBlankDraft() }
        onOpenInBrowser: projectID => popup.model.openProjectInBrowser(projectID)
        onReveal: projectID => popup.model.revealProject(projectID)
        // A draft goes at once; a kept project only after its confirmation.
        onDeleteRequested: (projectID, name, isDraft) => {
            if (isDraft) {
                popup.model.deleteProject(projectID)
                return
            }
            confirm.projectID = projectID
            confirm.projectName = name
            confirm.open()
        }
    }

    // Deleting a kept project cannot be undone: the dialog names it and
    // Cancel is the default.
    PlainDialog {
        id: confirm
        objectName: "kiv.webdesigner.deleteConfirm"
        property string projectID
        property string projectName
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Delete \u201C" + projectName + "\u201D?"
        Label { text: "Its folder and every file in it are removed." }
        footer: DialogButtonBox {
            Button { objectName: "kiv.webdesigner.deleteCancel"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; focus: true }
            Button { objectName: "kiv.webdesigner.deleteConfirmed"; text: "Delete"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { confirm.close(); popup.close(); popup.model.deleteProject(confirm.projectID) } }
        }
    }
}
