import QtQuick
import QtQuick.Controls
import QtQml.Models
import Kiv.Theme

// The sheet's middle column: "New Note", the search field and the notes
// of the sheet's filter, pinned first, then the latest changed.
Item {
    id: list

    property var model
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color dot: theme ? theme.dotColor : "gray"
    readonly property color ink: ThemeKit.inkOn(dot)

    signal deleteNoteRequested(string noteID)

    objectName: "kiv.quicknotes.list"

    Column {
        id: head
        width: parent.width

        Item {
            width: parent.width
            height: newNote.height + 20
            Rectangle {
                id: newNote
                objectName: "kiv.quicknotes.newNote"
                x: 10
                y: 12
                width: parent.width - 20
                height: newNoteRow.implicitHeight + 22
                radius: 8
                color: list.dot
                // The white theme's dot is near white, like the sheet under it.
                border.width: list.theme && list.theme.isLight ? 1 : 0
                border.color: Qt.rgba(0, 0, 0, 0.45)
                ToolTip.visible: newNoteArea.containsMouse
                ToolTip.text: "New note (Ctrl+N)"
                Row {
                    id: newNoteRow
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "square.and.pencil"; size: 14; bold: true; color: list.ink }
                    Text { id: newNoteLabel; text: "New Note"; font.pixelSize: 14; font.weight: Font.DemiBold; color: list.ink }
                    Item { width: parent.width - 14 - newNoteLabel.width - hint.width - 24; height: 1 }
                    Text { id: hint; anchors.verticalCenter: parent.verticalCenter; text: "Ctrl+N"; font.pixelSize: 11; font.weight: Font.Medium; font.family: "monospace"; color: list.ink }
                }
                MouseArea {
                    id: newNoteArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: list.model.newNote()
                }
            }
        }
        Rectangle {
            x: 8
            width: parent.width - 16
            height: searchRow.implicitHeight + 12
            radius: 6
            color: list.theme ? Qt.rgba(list.theme.inputBackground.r, list.theme.inputBackground.g, list.theme.inputBackground.b, list.theme.inputBackground.a * 0.5) : "transparent"
            Row {
                id: searchRow
                x: 8
                width: parent.width - 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 10; color: list.secondary }
                TextField {
                    id: search
                    objectName: "kiv.quicknotes.search"
                    width: parent.width - 10 - 12 - (clear.visible ? clear.width + 6 : 0)
                    placeholderText: "Search\u2026"
                    text: list.model ? list.model.searchText : ""
                    onTextEdited: list.model.searchText = text
                    font.pixelSize: 11
                    background: null
                    padding: 0
                    color: list.ink
                }
                SymbolIcon {
                    id: clear
                    objectName: "kiv.quicknotes.clearSearch"
                    visible: list.model && list.model.searchText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: "xmark.circle.fill"
                    size: 10
                    color: list.secondary
                    MouseArea { anchors.fill: parent; onClicked: list.model.searchText = "" }
                }
            }
        }
        Item { width: 1; height: 4 }
        Rectangle { width: parent.width; height: 1; color: list.theme ? list.theme.cardStroke : "gray" }
    }

    Column {
        objectName: "kiv.quicknotes.empty"
        visible: list.model && list.model.notes.count === 0
        anchors.centerIn: notesArea
        spacing: 6
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "tray"; size: 22; color: list.secondary }
        Text {
            objectName: "kiv.quicknotes.emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: list.model ? list.model.emptyText : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: list.secondary
        }
    }

    ListView {
        id: notesArea
        objectName: "kiv.quicknotes.notes"
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: list.model ? list.model.notes : null
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Rectangle {
            id: noteRow
            required property string noteID
            required property string title
            required property string preview
            required property string stamp
            required property bool pinned
            readonly property bool selected: list.model.selectedNoteID === noteID
            objectName: "kiv.quicknotes.note." + noteID
            width: notesArea.width
            height: rowColumn.implicitHeight + 16
            color: selected ? Qt.rgba(list.dot.r, list.dot.g, list.dot.b, 0.12) : "transparent"

            // Set from the mouse area's drag rather than bound to it: an
            // automatic drag that starts writes the property back, which a
            // binding would report as a loop at every drop.
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.MoveAction
            Drag.mimeData: ({ "text/plain": noteID })
            Drag.keys: ["text/plain"]

            Column {
                id: rowColumn
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 3
                Row {
                    spacing: 4
                    SymbolIcon { visible: noteRow.pinned; anchors.verticalCenter: parent.verticalCenter; name: "pin.fill"; size: 8; color: list.dot }
                    GradientText {
                        objectName: "kiv.quicknotes.noteTitle"
                        width: rowColumn.width - (noteRow.pinned ? 12 : 0)
                        text: noteRow.title
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        colors: list.theme ? list.theme.textPrimary : ["white", "white"]
                    }
                }
                Text {
                    objectName: "kiv.quicknotes.notePreview"
                    visible: noteRow.preview !== ""
                    width: parent.width
                    text: noteRow.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: list.secondary
                }
                Text {
                    text: noteRow.stamp
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.family: "monospace"
                    color: list.secondary
                }
            }
            MouseArea {
                id: dragArea
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                drag.target: dragProxy
                drag.onActiveChanged: noteRow.Drag.active = drag.active
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        menu.popup()
                    else
                        list.model.selectedNoteID = noteRow.noteID
                }
            }
            Item { id: dragProxy }
            PlainMenu {
                id: menu
                PlainMenuItem { text: noteRow.pinned ? "Unpin" : "Pin"; onTriggered: list.model.togglePin(noteRow.noteID) }
                PlainMenu {
                    id: moveMenu
                    title: "Move to folder"
                    enabled: list.model.folders.length > 0
                    Instantiator {
                        model: list.model.folders
                        delegate: PlainMenuItem {
                            required property var modelData
                            text: modelData.name
                            onTriggered: list.model.moveNote(noteRow.noteID, modelData.id)
                        }
                        onObjectAdded: (index, object) => moveMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => moveMenu.removeItem(object)
                    }
                    MenuSeparator {}
                    MenuItem { text: "Unfiled"; onTriggered: list.model.moveNote(noteRow.noteID, "") }
                }
                MenuSeparator {}
                MenuItem { text: "Delete\u2026"; onTriggered: list.deleteNoteRequested(noteRow.noteID) }
            }
        }
    }
}
