import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The projects list of the toolbar's Projects popover: rows in the order
// given, the selected one marked, drafts badged, "New blank" always there,
// and a menu per row. It keeps no state and calls no store: every action
// goes to the window through its signals.
Rectangle {
    id: panel

    property var projects
    property string selectedID
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondaryColor: theme ? theme.textSecondary : "gray"
    readonly property color primaryColor: theme && theme.isLight ? "black" : "white"
    readonly property color orange: "#ff9500"
    readonly property color accent: "#0a84ff"

    signal pick(string projectID)
    signal createBlank()
    signal deleteRequested(string projectID, string name, bool isDraft)
    signal reveal(string projectID)
    signal openInBrowser(string projectID)

    objectName: "kiv.webdesigner.projectsPanel"
    implicitWidth: 360
    implicitHeight: 420
    color: mode === "white" ? Qt.rgba(1, 1, 1, 0.95) : mode === "glass" ? "transparent" : mode === "jetBlack" ? Qt.rgba(0, 0, 0, 0.97) : Qt.rgba(0.18, 0.18, 0.18, 0.95)

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 44
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon { name: "folder.badge.gearshape"; size: 13; color: panel.secondaryColor }
                Text { text: "Projects"; font.pixelSize: 14; font.weight: Font.DemiBold; color: panel.primaryColor }
            }
            Button {
                objectName: "kiv.webdesigner.newBlank"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "+ New blank"
                font.pixelSize: 11
                onClicked: panel.createBlank()
            }
        }
        Rectangle { width: parent.width; height: 1; color: panel.secondaryColor; opacity: 0.2 }

        Column {
            objectName: "kiv.webdesigner.projects.empty"
            visible: list.count === 0
            width: parent.width
            topPadding: 30
            bottomPadding: 30
            spacing: 6
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "tray"; size: 22; color: panel.secondaryColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No projects yet"; font.pixelSize: 11; color: panel.secondaryColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Pick a template or click New blank to begin."; font.pixelSize: 10; color: panel.secondaryColor }
        }

        ListView {
            id: list
            objectName: "kiv.webdesigner.projects.list"
            visible: count > 0
            width: parent.width
            height: panel.height - 45
            clip: true
            spacing: 3
            topMargin: 8
            bottomMargin: 8
            model: panel.projects
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: row
                required property string projectID
                required property string name
                required property bool isDraft
                required property var modifiedAt
                readonly property bool selected: panel.selectedID !== "" && panel.selectedID === projectID
                objectName: "kiv.webdesigner.projectRow." + projectID
                x: 8
                width: list.width - 16
                height: 44
                radius: 6
                color: selected ? panel.accent : "transparent"

                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        name: row.isDraft ? "doc.badge.ellipsis" : "globe"
                        size: 13
                        color: row.selected ? ThemeKit.inkOn(row.color) : row.isDraft ? panel.orange : panel.secondaryColor
                    }
                    Column {
                        spacing: 1
                        Row {
                            spacing: 6
                            Text {
                                width: Math.min(implicitWidth, row.width - 120)
                                text: row.name
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                elide: Text.ElideMiddle
                                color: row.selected ? ThemeKit.inkOn(row.color) : panel.primaryColor
                            }
                            Rectangle {
                                objectName: "kiv.webdesigner.projectDraft." + row.projectID
                                visible: row.isDraft
                                anchors.verticalCenter: parent.verticalCenter
                                width: draftText.implicitWidth + 10
                                height: draftText.implicitHeight + 2
                                radius: height / 2
                                color: Qt.rgba(1, 0.58, 0, 0.2)
                                Text { id: draftText; anchors.centerIn: parent; text: "Draft"; font.pixelSize: 9; font.weight: Font.DemiBold; color: row.selected ? ThemeKit.inkOn(row.color) : panel.orange }
                            }
                        }
                        Text {
                            text: row.modifiedAt ? row.modifiedAt.toLocaleString(Qt.locale(), Locale.ShortFormat) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: row.selected ? ThemeKit.inkOn(row.color) : panel.secondaryColor
                        }
                    }
                }
                SymbolIcon {
                    visible: row.selected
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark"
                    size: 10
                    bold: true
                    color: ThemeKit.inkOn(row.color)
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            menu.openFor(row.projectID, row.name, row.isDraft)
                        else
                            panel.pick(row.projectID)
                    }
                }
            }
        }
    }

    // One menu for every row, so a reload of the list while it is open
    // does not take it away.
    PlainMenu {
        id: menu
        objectName: "kiv.webdesigner.projectMenu"
        property string projectID
        property string name
        property bool isDraft
        function openFor(id, projectName, draft) {
            projectID = id
            name = projectName
            isDraft = draft
            popup()
        }
        MenuItem { text: "Open"; onTriggered: panel.pick(menu.projectID) }
        MenuItem { text: "Open in browser"; onTriggered: panel.openInBrowser(menu.projectID) }
        MenuItem { text: "Show in Folder"; onTriggered: panel.reveal(menu.projectID) }
        MenuSeparator {}
        PlainMenuItem {
            objectName: "kiv.webdesigner.deleteProject"
            text: menu.isDraft ? "Discard draft" : "Delete project"
            onTriggered: panel.deleteRequested(menu.projectID, menu.name, menu.isDraft)
        }
    }
}
