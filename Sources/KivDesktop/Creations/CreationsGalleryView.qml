import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Desktop

// The Creations app: the active entry large in the preview band, the
// toolbar under it, and the gallery's entries as a grid of tiles or a list
// of rows, by the view state's mode; an empty gallery says why.
Rectangle {
    id: view
    objectName: "kiv.creations.view"
    property var gallery: null
    property var viewState: null
    property var creations: null
    property var routes: null
    property var importer: null
    property var sync: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property bool listMode: viewState !== null && viewState.viewMode === "list"
    readonly property bool showsGallery: gallery !== null && (gallery.recordCount > 0 || !gallery.isEmpty)
    readonly property bool previewing: cardLoader.entryKey !== ""
    readonly property real previewHeight: previewing ? previewBandHeight(height) : 0
    property string taggingUUID: ""

    // With nothing to preview the band takes no room, and the toolbar
    // stands at the top of the app's area instead of under an empty band.
    function previewBandHeight(offered) { return Math.max(0.55 * offered, 280) }
    function windowBackground(mode) {
        return mode === "white" ? "white" : mode === "glass" ? Qt.rgba(0.14, 0.14, 0.14, 1) : mode === "black" ? Qt.rgba(0.16, 0.16, 0.16, 1) : "black"
    }

    color: windowBackground(mode)
    radius: 18
    clip: true

    Component.onCompleted: {
        if (!gallery)
            return
        if (viewState) {
            gallery.query = viewState.query
            gallery.favoritesOnly = viewState.favoritesOnly
            gallery.sortBy = viewState.sortBy
            gallery.filterMediaType = viewState.filterMediaType
        }
        gallery.recomputeEntries()
        gallery.reload()
    }

    function editQuery(text) { viewState.query = text; gallery.query = text }
    function editFavorites(on) { viewState.favoritesOnly = on; gallery.favoritesOnly = on }
    function editSort(key) { viewState.sortBy = key; gallery.sortBy = key }
    function editFilter(value) { viewState.filterMediaType = value; gallery.filterMediaType = value }
    function openActiveInCanvas() {
        var shown = gallery ? gallery.preview : null
        if (shown && shown.entryId)
            routes.openEntryInCanvas(gallery, shown.entryId)
    }
    function openActiveNative() {
        var shown = gallery ? gallery.preview : null
        if (shown && shown.entryId)
            routes.openEntryInNativeApp(gallery, shown.entryId)
    }

    // A creation its own program could not open says why over the gallery.
    Connections {
        target: view.routes
        function onOpenRefused(reason) { view.showImport({ text: "The creation did not open", informativeText: reason }) }
    }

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


    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Item {
            id: previewBand
            objectName: "kiv.creations.previewBand"
            Layout.fillWidth: true
            Layout.minimumHeight: view.previewHeight
            Layout.preferredHeight: view.previewHeight

            Loader {
                id: cardLoader
                objectName: "kiv.creations.previewLoader"
                readonly property string entryKey: view.gallery && view.gallery.preview.entryId ? view.gallery.preview.entryId : ""
                anchors { fill: parent; leftMargin: 24; rightMargin: 24; topMargin: 16; bottomMargin: 16 }
                active: entryKey !== ""
                // A new entry gets a card of its own, faded in.
                onEntryKeyChanged: { active = false; active = entryKey !== "" }
                onLoaded: { item.opacity = 0; fadeIn.restart() }
                NumberAnimation { id: fadeIn; target: cardLoader.item; property: "opacity"; to: 1; duration: 900; easing.type: Easing.InOutQuad }
                sourceComponent: CreationPreviewCard {
                    preview: view.gallery.preview
                    isPlaying: view.gallery.slideshowPlaying
                    positionLabel: view.gallery.positionLabel
                    note: view.viewState ? view.viewState.note(preview.entryId) : ""
                    routes: view.routes
                    onTogglePlay: view.gallery.slideshowPlaying = !view.gallery.slideshowPlaying
                    onPrevious: view.gallery.stepSlideshow(-1)
                    onNext: view.gallery.stepSlideshow(1)
                    onOpenInCanvas: view.openActiveInCanvas()
                    onPrimaryOpen: view.openActiveNative()
                    onNoteEdited: function (text) { if (view.viewState) view.viewState.setNote(preview.entryId, text) }
                }
            }
        }

        GalleryToolbar {
            id: toolbar
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            gallery: view.gallery
            viewState: view.viewState
            onImportRequested: modelDialog.open()
            onSyncRequested: if (view.sync) view.sync.forceSync()
            onQueryEdited: function (text) { view.editQuery(text) }
            onFavoritesEdited: function (on) { view.editFavorites(on) }
            onSortEdited: function (key) { view.editSort(key) }
            onFilterEdited: function (value) { view.editFilter(value) }
        }

        // The picture library's state while it cannot be read, where its pictures would be.
        Text {
            objectName: "kiv.creations.storeLine"
            visible: view.gallery !== null && view.gallery.storeLine !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: view.gallery ? view.gallery.storeLine : ""
            font.pixelSize: 13
            color: view.theme ? view.theme.textBody[0] : "white"
        }

        Item {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "kiv.creations.loading"
                anchors.centerIn: parent
                running: view.gallery !== null && view.gallery.loading && !view.showsGallery
                visible: running
            }
            Column {
                objectName: "kiv.creations.empty"
                anchors.centerIn: parent
                spacing: 12
                visible: view.gallery !== null && !view.showsGallery && !view.gallery.loading && view.gallery.storeLine === ""
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "photo.on.rectangle.angled"
                    size: 36
                    color: view.theme ? view.theme.textSecondary : "gray"
                }
                GradientText {
                    objectName: "kiv.creations.emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.gallery ? view.gallery.emptyTitle : ""
                    font { pixelSize: 17; weight: Font.DemiBold }
                    colors: view.theme ? view.theme.textBody : ["white", "white"]
                }
                Text {
                    objectName: "kiv.creations.emptyLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.gallery ? view.gallery.emptyLine : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: view.theme ? view.theme.textSecondary : "gray"
                }
            }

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
    }

    SheetFileDialog {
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
                textFormat: Text.PlainText
                objectName: "kiv.creations.importText"
                font { pixelSize: 14; weight: Font.DemiBold }
                color: view.theme && view.theme.textPrimary.length > 0 ? view.theme.textPrimary[0] : "white"
            }
            Text { id: importInfo; textFormat: Text.PlainText; width: 360; wrapMode: Text.WrapAnywhere; font.pixelSize: 12; color: view.theme ? view.theme.textSecondary : "gray" }
        }
        footer: DialogButtonBox {
            Button { text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button {
                text: "Show in Folder"
                visible: importAlert.path !== ""
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: {
                    var refusal = view.importer.showInFolder(importAlert.path)
                    if (refusal === "")
                        importAlert.close()
                    else
                        importInfo.text = refusal
                }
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

    Dialog {
        id: tagDialog
        objectName: "kiv.creations.tagDialog"
        anchors.centerIn: parent
        modal: true
        title: "Add tags"
        standardButtons: Dialog.Ok | Dialog.Cancel
        Column {
            spacing: 8
            Text {
                objectName: "kiv.creations.tagMessage"
                width: 260
                wrapMode: Text.Wrap
                text: view.gallery && view.taggingUUID !== "" ? view.gallery.taggingMessage(view.taggingUUID) : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: view.theme ? view.theme.textSecondary : "gray"
            }
            PlainTextField {
                id: tagField
                objectName: "kiv.creations.tagInput"
                hint: "Comma-separated tags"
                width: 260
                takesKeysWhenShown: true
                onAccepted: tagDialog.accept()
                onCancelled: tagDialog.reject()
            }
        }
        Component.onCompleted: standardButton(Dialog.Ok).text = "Add"
        onAccepted: view.gallery.commitTags(view.taggingUUID, tagField.text)
        onClosed: { view.taggingUUID = ""; tagField.text = "" }
    }
}
