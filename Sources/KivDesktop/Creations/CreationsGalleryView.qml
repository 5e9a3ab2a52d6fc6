import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Kiv.Theme
import Kiv.Desktop

// The Creations app: the gallery's entries as a grid of tiles or a list of
// rows, by the view state's mode, with a switch between the two.
Item {
    id: view
    objectName: "kiv.creations.view"
    property var gallery: null
    property var viewState: null
    property var creations: null
    property var routes: null
    property var importer: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool listMode: viewState !== null && viewState.viewMode === "list"
    property string taggingUUID: ""

    Component.onCompleted: if (gallery) gallery.reload()

    // A regenerated picture joins the library: read the first page again.
    Connections {
        target: view.creations
        function onCountChanged() { view.gallery.scheduleReload() }
    }

    // What the tiles and rows ask for, by entry id ("img:<uuid>", "bnr:<id>").
    QtObject {
        id: galleryActions
        function recordID(entryID) { return entryID.startsWith("img:") ? entryID.substring(4) : "" }
        function itemID(entryID) { return entryID.substring(4) }
        function preview(entryID) { view.gallery.selectEntry(entryID) }
        function openInCanvas(entryID) { view.routes.openEntryInCanvas(view.gallery, entryID) }
        function openNative(entryID) { view.routes.openEntryInNativeApp(view.gallery, entryID) }
        function toggleFavorite(entryID) { view.gallery.toggleFavorite(recordID(entryID)) }
        function regenerate(entryID, backend) { view.creations.regenerate(itemID(entryID), backend) }
        function tag(entryID) {
            view.taggingUUID = recordID(entryID)
            tagField.text = ""
            tagDialog.open()
        }
        function remove(entryID) {
            if (entryID.startsWith("img:"))
                view.gallery.deleteRecord(itemID(entryID))
            else
                view.gallery.deleteBanner(itemID(entryID))
        }
    }

    Text {
        objectName: "kiv.creations.count"
        anchors { top: parent.top; left: parent.left; topMargin: 12; leftMargin: 16 }
        text: view.gallery ? view.gallery.countLabel : ""
        font.pixelSize: 11
        color: view.theme ? view.theme.textSecondary : "gray"
    }
    Column {
        objectName: "kiv.creations.empty"
        anchors.centerIn: parent
        spacing: 6
        visible: view.gallery !== null && view.gallery.isEmpty && !view.gallery.loading
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.gallery ? view.gallery.emptyTitle() : ""
            font { pixelSize: 15; weight: Font.DemiBold }
            color: view.theme && view.theme.textPrimary.length > 0 ? view.theme.textPrimary[0] : "white"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.gallery ? view.gallery.emptyLine() : ""
            font.pixelSize: 12
            color: view.theme ? view.theme.textSecondary : "gray"
        }
    }

    // "Import 3D": a model file copied into the models folder, its path on the clipboard.
    Text {
        objectName: "kiv.creations.import3D"
        anchors { top: parent.top; right: modeSwitch.left; topMargin: 12; rightMargin: 16 }
        text: "Import 3D"
        font.pixelSize: 12
        color: view.theme ? view.theme.textSecondary : "gray"
        TapHandler { onTapped: modelDialog.open() }
    }
    FileDialog {
        id: modelDialog
        objectName: "kiv.creations.importDialog"
        title: "Import 3D model into Creations"
        nameFilters: ["3D models (*.glb *.gltf *.dae *.obj)"]
        fileMode: FileDialog.OpenFile
        onAccepted: view.showImport(view.importer.importModel(selectedFile))
    }
    Dialog {
        id: importAlert
        objectName: "kiv.creations.importAlert"
        property string path: ""
        property alias text: importText.text
        property alias informativeText: importInfo.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        Column {
            spacing: 8
            Text {
                id: importText
                objectName: "kiv.creations.importText"
                font { pixelSize: 14; weight: Font.DemiBold }
                color: view.theme && view.theme.textPrimary.length > 0 ? view.theme.textPrimary[0] : "white"
            }
            Text { id: importInfo; width: 360; wrapMode: Text.WrapAnywhere; font.pixelSize: 12; color: view.theme ? view.theme.textSecondary : "gray" }
        }
        footer: DialogButtonBox {
            Button { text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button {
                text: "Show in Finder"
                visible: importAlert.path !== ""
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: { view.importer.showInFolder(importAlert.path); importAlert.close() }
            }
        }
    }
    function showImport(result) {
        if (!result.text)
            return
        importAlert.text = result.text
        importAlert.informativeText = result.informativeText
        importAlert.path = result.imported ? result.path : ""
        importAlert.open()
    }

    Row {
        id: modeSwitch
        objectName: "kiv.creations.modeSwitch"
        anchors { top: parent.top; right: parent.right; topMargin: 8; rightMargin: 16 }
        spacing: 4
        Repeater {
            model: [{ mode: "thumbs", symbol: "square.grid.2x2" }, { mode: "list", symbol: "line.3.horizontal" }]
            Rectangle {
                objectName: "kiv.creations.mode." + modelData.mode
                width: 28
                height: 24
                radius: 6
                color: (view.listMode ? "list" : "thumbs") === modelData.mode ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                SymbolIcon {
                    anchors.centerIn: parent
                    name: modelData.symbol
                    size: 16
                    color: view.theme ? view.theme.textSecondary : "gray"
                }
                TapHandler { onTapped: view.viewState.viewMode = modelData.mode }
            }
        }
    }

    Item {
        id: content
        anchors { fill: parent; topMargin: 40 }

        GridView {
            id: grid
            objectName: "kiv.creations.grid"
            readonly property real tile: GalleryGrid.tileSide(content.width, view.viewState ? view.viewState.thumbSize : 140)
            readonly property int columnCount: GalleryGrid.columns(content.width, tile)
            visible: !view.listMode
            anchors { top: parent.top; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 6 }
            width: columnCount * (tile + 8)
            clip: true
            cellWidth: tile + 8
            cellHeight: tile + 48
            model: view.gallery ? view.gallery.entries : null
            ScrollBar.vertical: ScrollBar {}
            delegate: Loader {
                required property string entryId
                required property bool isImage
                required property string imagePath
                required property string tileGlyph
                required property string tileLabel
                required property string tileDate
                required property string toolTip
                required property string title
                required property bool favorite
                objectName: "kiv.creations.tile." + entryId
                width: grid.tile
                sourceComponent: isImage ? imageTile : creationTile
                Component {
                    id: imageTile
                    GalleryThumb {
                        tileSize: grid.tile
                        entryID: parent ? parent.entryId : ""
                        imagePath: parent ? parent.imagePath : ""
                        date: parent ? parent.tileDate : ""
                        toolTipText: parent ? parent.toolTip : ""
                        favorite: parent ? parent.favorite : false
                        actions: galleryActions
                    }
                }
                Component {
                    id: creationTile
                    BannerGalleryThumb {
                        tileSize: grid.tile
                        entryID: parent ? parent.entryId : ""
                        imagePath: parent ? parent.imagePath : ""
                        glyph: parent ? parent.tileGlyph : ""
                        title: parent ? parent.title : ""
                        kindLabel: parent ? parent.tileLabel : ""
                        date: parent ? parent.tileDate : ""
                        actions: galleryActions
                    }
                }
            }
            footer: GalleryLoadMoreFooter { gallery: view.gallery; width: grid.width }
        }

        ListView {
            id: list
            objectName: "kiv.creations.list"
            visible: view.listMode
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 8; bottomMargin: 8 }
            spacing: 4
            clip: true
            model: view.gallery ? view.gallery.entries : null
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: rowSlot
                required property int index
                required property string entryId
                required property string imagePath
                required property string rowGlyph
                required property string rowLabel
                required property string rowDate
                required property string rowTitle
                required property bool favorite
                required property bool isImage
                width: list.width
                height: 38
                GalleryListRow {
                    objectName: "kiv.creations.row." + rowSlot.entryId
                    anchors.fill: parent
                    entryID: rowSlot.entryId
                    imagePath: rowSlot.imagePath
                    glyph: rowSlot.rowGlyph
                    kindLabel: rowSlot.rowLabel
                    date: rowSlot.rowDate
                    title: rowSlot.rowTitle
                    favorite: rowSlot.isImage && rowSlot.favorite
                    isSelected: view.gallery !== null && view.gallery.currentIndex === rowSlot.index
                    actions: galleryActions
                }
            }
            footer: GalleryLoadMoreFooter { gallery: view.gallery; width: list.width }
        }
    }

    Dialog {
        id: tagDialog
        objectName: "kiv.creations.tagDialog"
        anchors.centerIn: parent
        modal: true
        title: "Add tags"
        standardButtons: Dialog.Ok | Dialog.Cancel
        TextField { id: tagField; placeholderText: "Comma-separated tags"; width: 260 }
        onAccepted: view.gallery.commitTags(view.taggingUUID, tagField.text)
    }
}
