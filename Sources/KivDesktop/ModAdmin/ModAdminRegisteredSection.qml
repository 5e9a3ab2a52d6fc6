import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.AppKit

// Every registered app by name: its visibility, add to the public
// catalogue (disabled once listed), open, copy id and delete (a draft's
// app deletes its draft first); each delete says how it went.
ModAdminSection {
    id: section
    title: "Registered Mods"
    count: model ? model.registeredRows.count : 0
    property color primary

    Text {
        objectName: "kiv.modadmin.registered.notice"
        visible: text !== ""
        width: section.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: section.model ? section.model.registeredNotice : ""
        font.pixelSize: 12
        color: section.secondary
    }

    Repeater {
        model: section.model ? section.model.registeredRows : null
        delegate: Rectangle {
            id: rowItem
            objectName: "kiv.modadmin.registered." + model.id
            required property var model
            width: section.width
            // The controls keep their band; a note runs under it.
            readonly property real bandHeight: 52
            height: bandHeight + (noteText.visible ? noteText.height + 8 : 0)
            radius: 8
            color: Qt.rgba(0.56, 0.56, 0.58, 0.04)
            KivAppIcon {
                x: 10
                width: 24
                y: (rowItem.bandHeight - height) / 2
                icon: rowItem.model.icon
                size: 14
                weight: Font.Normal
                color: section.secondary
            }
            Column {
                x: 44
                y: (rowItem.bandHeight - height) / 2
                width: parent.width - 44 - controls.width - 20
                spacing: 2
                Text {
                    text: rowItem.model.displayName
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: section.primary
                }
                Text {
                    text: rowItem.model.id
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: section.secondary
                }
            }
            Text {
                id: noteText
                objectName: "kiv.modadmin.registered." + rowItem.model.id + ".refusal"
                visible: rowItem.model.refusal !== "" && !rowItem.model.inCatalog
                x: 44
                y: rowItem.bandHeight - 4
                width: parent.width - 54
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: rowItem.model.refusal
                font.pixelSize: 12
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
            }
            Row {
                id: controls
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: (rowItem.bandHeight - height) / 2
                spacing: 6
                PlainComboBox {
                    objectName: "kiv.modadmin.registered." + rowItem.model.id + ".visibility"
                    width: 140
                    model: section.model.statusLabels
                    currentIndex: rowItem.model.visibilityIndex
                    enabled: section.model.devMode
                    onActivated: index => section.model.setVisibility(rowItem.model.id, index)
                }
                PlainButton {
                    id: addButton
                    objectName: "kiv.modadmin.registered." + rowItem.model.id + ".add"
                    text: rowItem.model.inCatalog ? "\u2714" : "+"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model.devMode && !rowItem.model.inCatalog
                    property string help: rowItem.model.inCatalog ? "Already in public catalog" : "Add to public catalog"
                    PlainToolTip {
                        visible: addButton.hovered
                        text: addButton.help
                    }
                    onClicked: section.model.addToCatalog(rowItem.model.id)
                }
                Button {
                    objectName: "kiv.modadmin.registered." + rowItem.model.id + ".open"
                    text: "\u25B6"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Open this mod in the dock to preview it"
                    onClicked: section.model.openInDock(rowItem.model.id)
                }
                Button {
                    objectName: "kiv.modadmin.registered." + rowItem.model.id + ".copy"
                    text: "Copy"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Copy id"
                    onClicked: section.model.copyID(rowItem.model.id)
                }
                Button {
                    objectName: "kiv.modadmin.registered." + rowItem.model.id + ".delete"
                    text: "\u2715"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Delete this mod from the registry (and the underlying draft if it's a Vaz Evuvi draft)."
                    onClicked: { confirm.shownID = rowItem.model.id; confirm.open() }
                }
            }
        }
    }

    // Asked first: the button stands beside others on every row.
    ThemedSheet {
        id: confirm
        property string shownID
        objectName: "kiv.modadmin.registered.deleteAlert"
        sheetTheme: ThemeEnvironment.theme
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: "Delete Mod?"
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "\u201C" + confirm.shownID + "\u201D is deleted from the registry, with its Vaz Evuvi draft if it has one. This cannot be undone."
        }
        footer: DialogButtonBox {
            Button {
                objectName: "kiv.modadmin.registered.deleteAlert.delete"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { confirm.close(); section.model.deleteApp(confirm.shownID) }
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: confirm.close() }
        }
    }
}
