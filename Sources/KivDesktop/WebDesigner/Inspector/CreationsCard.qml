import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.WebDesigner

// The Creations card: a preview of the chosen (else the newest) creation
// over all of them as tiles or rows, each to be dragged onto the page,
// added with its + button (only when the window passes `onAdd`) or removed
// after a confirmation.
CollapsibleCard {
    id: card

    property var inspector
    property var creations: inspector ? inspector.creations : null
    // A function taking a creation id; none leaves out every add button.
    property var onAdd: null
    property string viewMode: "Thumbs"
    readonly property color accent: "#0a84ff"

    objectName: "kiv.webdesigner.card.creations"
    title: "Creations"
    icon: "square.grid.2x2"
    expanded: inspector ? inspector.expanded.creations : true
    onToggled: open => inspector.setExpanded("creations", open)

    function add(creationID) { if (card.onAdd) card.onAdd(creationID) }
    function askRemove(creationID, title) {
        removal.creationID = creationID
        removal.creationTitle = title
        removal.open()
    }

    trailing: SegmentedSwitch {
        objectName: "kiv.webdesigner.creations.mode"
        options: ["Thumbs", "List"]
        current: card.viewMode
        segmentWidth: 55
        textColor: card.primaryColor
        onPicked: option => card.viewMode = option
    }

    // The picture of a creation, or its symbol when no file gives one.
    component Picture: Item {
        id: picture
        property string source
        property string glyph
        property string kind
        property real glyphSize: 18
        property bool showKind: false
        property int side: 128
        Image {
            id: image
            objectName: picture.objectName + ".image"
            anchors.fill: parent
            source: picture.source
            sourceSize: Qt.size(picture.side, picture.side)
            asynchronous: true
            fillMode: picture.showKind ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            visible: status === Image.Ready
        }
        Column {
            anchors.centerIn: parent
            visible: image.status !== Image.Ready
            spacing: 4
            SymbolIcon { objectName: picture.objectName + ".glyph"; anchors.horizontalCenter: parent.horizontalCenter; name: picture.glyph; size: picture.glyphSize; color: card.secondaryColor }
            Text { visible: picture.showKind; anchors.horizontalCenter: parent.horizontalCenter; textFormat: Text.PlainText; text: picture.kind; font.pixelSize: 9; color: card.secondaryColor }
        }
    }

    // Tiles and rows alike: a click chooses, a drag carries the creation, a
    // right click opens the menu.
    component Gestures: MouseArea {
        id: gestures
        property string creationID
        property string title
        property string dragText
        property string editorLabel
        property bool editorAvailable
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: dragItem
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                menu.popup()
            else
                card.creations.select(creationID)
        }
        drag.onActiveChanged: if (drag.active) { card.creations.select(creationID); dragItem.Drag.mimeData = { "text/plain": card.creations.dragStarted(creationID) } }
        Item {
            id: dragItem
            Drag.active: gestures.drag.active
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction
            Drag.proposedAction: Qt.CopyAction
        }
        PlainMenu {
            id: menu
            // The card ends above the workbench's strip, which lies over the
            // window's bottom in a window of its own: the menu stays above
            // the card's bottom edge, or its last rows could not be clicked.
            onAboutToShow: {
                var window = card.Window.window
                bottomMargin = window ? Math.max(0, window.height - card.mapToItem(null, 0, card.height).y) : 0
            }
            MenuItem { text: "Add to current page"; onTriggered: card.add(gestures.creationID) }
            PlainMenuItem { visible: gestures.editorLabel !== ""; height: visible ? implicitHeight : 0; text: gestures.editorLabel; enabled: gestures.editorAvailable; onTriggered: card.creations.openEditor(gestures.creationID) }
            MenuSeparator {}
            MenuItem { objectName: "kiv.webdesigner.creations.remove." + gestures.creationID; text: "Remove from gallery\u2026"; onTriggered: card.askRemove(gestures.creationID, gestures.title) }
        }
    }

    Column {
        objectName: "kiv.webdesigner.creations.empty"
        visible: card.creations && card.creations.count === 0
        width: parent.width
        topPadding: 14
        bottomPadding: 14
        spacing: 4
        SymbolIcon { objectName: "kiv.webdesigner.creations.emptySymbol"; anchors.horizontalCenter: parent.horizontalCenter; name: "tray"; size: 16; color: card.secondaryColor }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No creations yet."; font.pixelSize: 10; color: card.secondaryColor }
    }

    Column {
        visible: card.creations && card.creations.count > 0
        width: parent.width
        spacing: 6

        Rectangle {
            id: preview
            objectName: "kiv.webdesigner.creations.preview"
            x: 6
            width: parent.width - 12
            height: width
            radius: 6
            color: card.theme ? card.theme.cardBackground : "#333"
            border.width: 0.5
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
            Picture {
                objectName: "kiv.webdesigner.creations.previewPicture"
                anchors.fill: parent
                anchors.margins: 6
                side: 512
                glyphSize: 28
                showKind: true
                source: card.creations ? card.creations.previewPicture : ""
                glyph: card.creations ? card.creations.previewGlyph : ""
                kind: card.creations ? card.creations.previewKind : ""
            }
            Rectangle {
                x: 5
                y: 5
                width: previewTitle.implicitWidth + 10
                height: previewTitle.implicitHeight + 4
                radius: 3
                color: Qt.rgba(0, 0, 0, 0.35)
                Text { id: previewTitle; objectName: "kiv.webdesigner.creations.previewTitle"; anchors.centerIn: parent; textFormat: Text.PlainText; text: card.creations ? card.creations.previewTitle : ""; font.pixelSize: 10; font.weight: Font.DemiBold; color: "white" }
            }
            MouseArea {
                id: previewDrag
                anchors.fill: parent
                drag.target: previewDragItem
                drag.onActiveChanged: if (drag.active) previewDragItem.Drag.mimeData = { "text/plain": card.creations.dragStarted(card.creations.previewID) }
                Item {
                    id: previewDragItem
                    Drag.active: previewDrag.drag.active
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                }
            }
            Rectangle {
                objectName: "kiv.webdesigner.creations.previewAdd"
                visible: card.onAdd !== null
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                width: addText.implicitWidth + 16
                height: addText.implicitHeight + 8
                radius: height / 2
                color: card.accent
                Text { id: addText; anchors.centerIn: parent; text: "+ Add"; font.pixelSize: 10; font.weight: Font.DemiBold; color: ThemeKit.inkOn(card.accent) }
                MouseArea { id: previewAddArea; anchors.fill: parent; hoverEnabled: true; onClicked: card.add(card.creations.previewID) }
                PlainToolTip {
                    visible: previewAddArea.containsMouse
                    text: "Add \"" + (card.creations ? card.creations.previewTitle : "") + "\" to current page"
                }
            }
        }

        Text {
            objectName: "kiv.webdesigner.creations.message"
            visible: text !== ""
            x: 6
            width: parent.width - 12
            wrapMode: Text.WordWrap
            text: card.creations ? card.creations.message : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff9f0a")
        }

        Flow {
            objectName: "kiv.webdesigner.creations.grid"
            visible: card.viewMode === "Thumbs"
            x: 6
            width: parent.width - 12
            spacing: 6
            Repeater {
                model: card.creations
                delegate: Column {
                    id: tile
                    required property int index
                    required property string creationID
                    required property string title
                    required property string glyph
                    required property string picture
                    required property string dragText
                    required property string editorLabel
                    required property bool editorAvailable
                    objectName: "kiv.webdesigner.creations.tile." + index
                    width: 64
                    spacing: 2
                    Rectangle {
                        objectName: tile.objectName + ".frame"
                        property bool highlighted: card.creations.selectedID === tile.creationID
                        width: 64
                        height: 64
                        radius: 4
                        clip: true
                        color: card.theme ? card.theme.cardBackground : "#333"
                        border.width: highlighted ? 1.5 : 0.5
                        border.color: highlighted ? card.accent : Qt.rgba(0.5, 0.5, 0.5, 0.4)
                        Picture { objectName: tile.objectName + ".picture"; anchors.fill: parent; anchors.margins: 1; source: tile.picture; glyph: tile.glyph }
                        Gestures { anchors.fill: parent; creationID: tile.creationID; title: tile.title; dragText: tile.dragText; editorLabel: tile.editorLabel; editorAvailable: tile.editorAvailable }
                        Rectangle {
                            objectName: tile.objectName + ".add"
                            visible: card.onAdd !== null
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 2
                            width: 14
                            height: 14
                            radius: 7
                            color: card.accent
                            Text { anchors.centerIn: parent; text: "+"; font.pixelSize: 11; font.bold: true; color: ThemeKit.inkOn(card.accent) }
                            MouseArea { id: tileAdd; anchors.fill: parent; hoverEnabled: true; onClicked: card.add(tile.creationID) }
                            PlainToolTip {
                                visible: tileAdd.containsMouse
                                text: "Add \"" + tile.title + "\" to page"
                            }
                        }
                    }
                    Text { width: 64; textFormat: Text.PlainText; text: tile.title; font.pixelSize: 9; elide: Text.ElideRight; color: card.secondaryColor }
                }
            }
        }

        Column {
            objectName: "kiv.webdesigner.creations.list"
            visible: card.viewMode === "List"
            x: 4
            width: parent.width - 8
            spacing: 2
            Repeater {
                model: card.creations
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string creationID
                    required property string title
                    required property string glyph
                    required property string kindLabel
                    required property string dragText
                    required property string editorLabel
                    required property bool editorAvailable
                    objectName: "kiv.webdesigner.creations.row." + index
                    width: parent ? parent.width : 0
                    height: 22
                    radius: 4
                    color: card.creations.selectedID === creationID ? Qt.rgba(0.04, 0.52, 1, 0.18) : "transparent"
                    Gestures { anchors.fill: parent; creationID: row.creationID; title: row.title; dragText: row.dragText; editorLabel: row.editorLabel; editorAvailable: row.editorAvailable }
                    Row {
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        SymbolIcon { objectName: row.objectName + ".glyph"; width: 14; name: row.glyph; size: 11; color: card.secondaryColor }
                        Text { width: row.width - 80; textFormat: Text.PlainText; text: row.title; font.pixelSize: 11; elide: Text.ElideRight; color: card.primaryColor }
                        Text { objectName: row.objectName + ".kind"; textFormat: Text.PlainText; text: row.kindLabel; font.pixelSize: 9; color: card.secondaryColor }
                        Text {
                            visible: card.onAdd !== null
                            text: "+"
                            font.pixelSize: 12
                            font.bold: true
                            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.accent)
                            MouseArea { id: rowAdd; anchors.fill: parent; hoverEnabled: true; onClicked: card.add(row.creationID) }
                            PlainToolTip {
                                visible: rowAdd.containsMouse
                                text: "Add \"" + row.title + "\" to page"
                            }
                        }
                    }
                }
            }
        }
    }

    PlainDialog {
        id: removal
        objectName: "kiv.webdesigner.creations.removeConfirm"
        property string creationID
        property string creationTitle
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Remove \"" + removal.creationTitle + "\" from the gallery?"
        Label { objectName: "kiv.webdesigner.creations.removeInfo"; text: "The creation will be deleted from disk. This cannot be undone." }
        footer: DialogButtonBox {
            Button { objectName: "kiv.webdesigner.creations.removeConfirmed"; text: "Remove"; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { removal.close(); card.creations.remove(removal.creationID) } }
            Button { objectName: "kiv.webdesigner.creations.removeCancel"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }
}
