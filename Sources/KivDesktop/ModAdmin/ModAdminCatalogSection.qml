import QtQuick
import QtQuick.Controls
import Kiv.AppKit
import Kiv.Theme

// The public catalogue being edited: its entries in curation order with the
// status picker, open in the dock and remove; "Reload", the unpushed marker,
// the empty state and the last load error.
ModAdminSection {
    id: section
    title: "Public Catalog"
    count: model ? model.catalogCount : -1
    property color primary
    trailing: [
        ModAdminPill {
            objectName: "kiv.modadmin.catalog.unpushed"
            visible: section.model && section.model.dirty
            text: "UNPUSHED CHANGES"
            colourName: "orange"
        },
        Button {
            objectName: "kiv.modadmin.catalog.reload"
            text: "Reload"
            enabled: section.model && section.model.devMode
            ToolTip.visible: hovered
            ToolTip.text: "Re-read catalog.json from disk (use after a manual edit)."
            onClicked: section.model.reloadCatalog()
        }
    ]

    Text {
        objectName: "kiv.modadmin.catalog.empty"
        visible: section.model && section.model.catalogRows.count === 0
        topPadding: 8
        bottomPadding: 8
        width: section.width
        wrapMode: Text.Wrap
        text: "Catalog is empty. Approve a submission or click Add in Registered Mods to publish one."
        font.pixelSize: 13
        color: section.secondary
    }

    Repeater {
        model: section.model ? section.model.catalogRows : null
        delegate: Rectangle {
            id: rowItem
            objectName: "kiv.modadmin.catalog." + model.id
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
                    objectName: "kiv.modadmin.catalog." + rowItem.model.id + ".name"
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
                objectName: "kiv.modadmin.catalog." + rowItem.model.id + ".note"
                visible: rowItem.model.note !== ""
                x: 44
                y: rowItem.bandHeight - 4
                width: parent.width - 54
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: rowItem.model.note
                font.pixelSize: 12
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
            }
            Row {
                id: controls
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: (rowItem.bandHeight - height) / 2
                spacing: 10
                PlainComboBox {
                    objectName: "kiv.modadmin.catalog." + rowItem.model.id + ".status"
                    width: 140
                    model: section.model.statusLabels
                    currentIndex: rowItem.model.statusIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    enabled: section.model.devMode
                    onActivated: index => section.model.setCatalogStatus(rowItem.model.id, index)
                }
                Button {
                    objectName: "kiv.modadmin.catalog." + rowItem.model.id + ".open"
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
                    objectName: "kiv.modadmin.catalog." + rowItem.model.id + ".remove"
                    text: "\u2715"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Remove from public catalog (Push to deploy the removal)."
                    onClicked: { confirm.shownID = rowItem.model.id; confirm.open() }
                }
            }
        }
    }

    Text {
        objectName: "kiv.modadmin.catalog.loadError"
        visible: text !== ""
        topPadding: 4
        width: section.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: section.model ? section.model.lastLoadError : ""
        font.pixelSize: 12
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30")
    }

    // Asked first: the button stands beside others on every row.
    ThemedSheet {
        id: confirm
        property string shownID
        objectName: "kiv.modadmin.catalog.removeAlert"
        sheetTheme: ThemeEnvironment.theme
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: "Remove from Catalog?"
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "\u201C" + confirm.shownID + "\u201D is removed from the public catalog once you push."
        }
        footer: DialogButtonBox {
            Button {
                objectName: "kiv.modadmin.catalog.removeAlert.remove"
                text: "Remove"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: { confirm.close(); section.model.removeFromCatalog(confirm.shownID) }
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: confirm.close() }
        }
    }
}
