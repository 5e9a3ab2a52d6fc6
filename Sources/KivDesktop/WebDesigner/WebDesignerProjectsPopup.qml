import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The projects list under the toolbar's Projects button: pick one, start a
// blank draft, or delete one after saying which.
Popup {
    id: popup

    property var model
    property color primary
    property color secondary
    property color orange
    property color fill

    objectName: "kiv.webdesigner.projectsPopup"
    width: 280
    padding: 8
    background: Rectangle { color: popup.fill; radius: 8; border.width: 1; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }

    contentItem: ColumnLayout {
        spacing: 4
        Repeater {
            model: popup.model ? popup.model.projects : null
            delegate: RowLayout {
                objectName: "kiv.webdesigner.projectRow." + projectID
                Layout.fillWidth: true
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: name
                    color: popup.model && popup.model.selectedID === projectID ? popup.primary : popup.secondary
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { popup.close(); if (popup.model.selectedID !== projectID) popup.model.select(projectID) }
                    }
                }
                Text { visible: isDraft; text: "Draft"; color: popup.orange; font.pixelSize: 9 }
                Text {
                    objectName: "kiv.webdesigner.deleteProject." + projectID
                    text: "Delete"
                    color: "#ff453a"
                    font.pixelSize: 11
                    MouseArea { anchors.fill: parent; onClicked: { confirm.projectID = projectID; confirm.projectName = name; confirm.open() } }
                }
            }
        }
        Text {
            objectName: "kiv.webdesigner.newBlank"
            text: "New blank draft"
            color: "#0a84ff"
            font.pixelSize: 12
            MouseArea { anchors.fill: parent; onClicked: { popup.close(); popup.model.createBlankDraft() } }
        }
    }

    // Deleting a kept project cannot be undone: the dialog names it and
    // Cancel is the default.
    Dialog {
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
