import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// The gallery's toolbar: count, search, favourites, "Import 3D", "Sync",
// the media-type filter and sort menus, the tile size and the view mode.
// Of its three candidate rows (everything; without the tile size; without
// the tile size and the count) it shows the first whose ideal width fits,
// else the last, so narrowing drops whole controls, never their texts.
Rectangle {
    id: toolbar
    objectName: "kiv.creations.toolbar"
    property var gallery: null
    property var viewState: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primaryColors: theme ? theme.textPrimary : ["white", "white"]
    readonly property bool thumbsMode: !viewState || viewState.viewMode !== "list"
    readonly property var mediaTypeFilters: [
        { label: "All apps", value: "all" }, { label: "Images", value: "image" }, { label: "3D Divezode", value: "halftone" },
        { label: "Sculpture", value: "sculpture" }, { label: "Avatar", value: "avatar" }, { label: "Audio", value: "audio" },
        { label: "Video", value: "video" }, { label: "3D Trace", value: "trace" }, { label: "Spawner", value: "spawner" },
        { label: "Intersector", value: "intersector" }]
    readonly property var sortOptions: [
        { label: "Newest first", value: "newest" }, { label: "Oldest first", value: "oldest" },
        { label: "Largest", value: "largest" }, { label: "Smallest", value: "smallest" }]
    readonly property string currentFilterLabel: filterLabel(gallery ? gallery.filterMediaType : "all")
    readonly property real spacing: 12
    readonly property real insets: 2 * 14
    // Every control that never drops out, at its ideal width, with the gaps between them.
    readonly property real baseWidth: insets + 8 + searchGroup.idealWidth + favorite.implicitWidth + importButton.implicitWidth
        + syncButton.implicitWidth + filterFace.implicitWidth + 24 + 80 + 7 * spacing
    readonly property var rowWidths: [
        baseWidth + (thumbsMode ? sizeGroup.implicitWidth + spacing : 0) + countLabel.implicitWidth + spacing,
        baseWidth + countLabel.implicitWidth + spacing,
        baseWidth]
    readonly property int chosenRow: fitRow(width)
    signal importRequested()
    signal syncRequested()
    signal queryEdited(string text)
    signal favoritesEdited(bool on)
    signal sortEdited(string key)
    signal filterEdited(string value)

    function filterLabel(value) {
        for (var i = 0; i < mediaTypeFilters.length; ++i)
            if (mediaTypeFilters[i].value === value)
                return mediaTypeFilters[i].label
        return "All apps"
    }
    function fitRow(available) {
        for (var i = 0; i < rowWidths.length; ++i)
            if (rowWidths[i] <= available)
                return i
        return rowWidths.length - 1
    }
    function toolbarFill(mode) {
        return mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : mode === "glass" ? Qt.rgba(1, 1, 1, 0.04)
            : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
    }
    function buttonFill(mode) {
        return mode === "white" ? Qt.rgba(0, 0, 0, 0.04) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.03)
    }

    implicitHeight: row.implicitHeight + 16
    radius: 12
    color: toolbarFill(mode)
    border.width: 0.5
    border.color: Qt.rgba(1, 1, 1, 0.08)

    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 14; rightMargin: 14; topMargin: 8; bottomMargin: 8 }
        spacing: toolbar.spacing

        Text {
            id: countLabel
            objectName: "kiv.creations.count"
            visible: toolbar.chosenRow < 2
            text: toolbar.gallery ? toolbar.gallery.countLabel : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: toolbar.secondary
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }

        Rectangle {
            id: searchGroup
            objectName: "kiv.creations.searchGroup"
            readonly property real idealWidth: 20 + magnifier.implicitWidth + 6 + 220 + (clearButton.visible ? 6 + clearButton.implicitWidth : 0)
            Layout.fillWidth: true
            Layout.minimumWidth: 20 + magnifier.implicitWidth + 6 + 80
            Layout.preferredWidth: idealWidth
            Layout.maximumWidth: idealWidth + 60
            implicitHeight: searchField.implicitHeight + 12
            radius: 8
            color: toolbar.toolbarFill(toolbar.mode)
            RowLayout {
                anchors { fill: parent; leftMargin: 10; rightMargin: 10; topMargin: 6; bottomMargin: 6 }
                spacing: 6
                SymbolIcon { id: magnifier; name: "magnifyingglass"; size: 11; color: toolbar.secondary }
                TextField {
                    id: searchField
                    objectName: "kiv.creations.search"
                    Layout.fillWidth: true
                    placeholderText: "Search prompts and tags"
                    placeholderTextColor: toolbar.secondary
                    font.pixelSize: 13
                    background: null
                    padding: 0
                    color: toolbar.primaryColors.length > 0 ? toolbar.primaryColors[0] : "white"
                    text: toolbar.gallery ? toolbar.gallery.query : ""
                    onTextEdited: toolbar.queryEdited(text)
                }
                SymbolIcon {
                    id: clearButton
                    objectName: "kiv.creations.clearSearch"
                    visible: searchField.text !== ""
                    name: "xmark.circle.fill"
                    size: 11
                    color: toolbar.secondary
                    TapHandler { onTapped: toolbar.queryEdited("") }
                }
            }
        }

        Rectangle {
            id: favorite
            objectName: "kiv.creations.favoritesOnly"
            readonly property bool on: toolbar.gallery !== null && toolbar.gallery.favoritesOnly
            implicitWidth: 28
            implicitHeight: 24
            radius: 6
            color: on ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
            SymbolIcon { anchors.centerIn: parent; name: favorite.on ? "star.fill" : "star"; size: 12; color: favorite.on ? "yellow" : toolbar.secondary }
            TapHandler { onTapped: toolbar.favoritesEdited(!favorite.on) }
            HoverHandler { id: favoriteHover }
            ToolTip.visible: favoriteHover.hovered
            ToolTip.text: "Favorites only"
        }

        ToolbarButton {
            id: importButton
            objectName: "kiv.creations.import3D"
            symbol: "square.and.arrow.down"
            text: "Import 3D"
            toolTipText: "Import a 3D model (.glb / .gltf / .dae / .obj) into Creations"
            onClicked: toolbar.importRequested()
        }
        ToolbarButton {
            id: syncButton
            objectName: "kiv.creations.sync"
            symbol: "arrow.triangle.2.circlepath"
            text: "Sync"
            toolTipText: "Force sync creations from your other computers over mesh"
            onClicked: toolbar.syncRequested()
        }

        Item {
            id: filterFace
            objectName: "kiv.creations.filter"
            readonly property alias menu: filterMenu
            readonly property string text: toolbar.currentFilterLabel
            implicitWidth: filterRow.implicitWidth
            implicitHeight: filterRow.implicitHeight
            Row {
                id: filterRow
                spacing: 4
                SymbolIcon { name: "line.3.horizontal.decrease.circle"; size: 12; color: toolbar.secondary; anchors.verticalCenter: parent.verticalCenter }
                Text { textFormat: Text.PlainText; text: toolbar.currentFilterLabel; font.pixelSize: 11; font.weight: Font.Medium; color: toolbar.secondary; anchors.verticalCenter: parent.verticalCenter }
            }
            TapHandler { onTapped: filterMenu.popup(filterFace, 0, filterFace.height) }
            HoverHandler { id: filterHover }
            ToolTip.visible: filterHover.hovered && !filterMenu.opened
            ToolTip.text: "Filter by app"
            PlainMenu {
                id: filterMenu
                objectName: "kiv.creations.filterMenu"
                Repeater {
                    model: toolbar.mediaTypeFilters
                    PlainMenuItem {
                        required property var modelData
                        text: modelData.label
                        checkable: true
                        checked: toolbar.gallery !== null && toolbar.gallery.filterMediaType === modelData.value
                        onTriggered: toolbar.filterEdited(modelData.value)
                    }
                }
            }
        }

        Item {
            id: sortFace
            objectName: "kiv.creations.sort"
            readonly property alias menu: sortMenu
            implicitWidth: 24
            implicitHeight: 20
            SymbolIcon { anchors.centerIn: parent; name: "arrow.up.arrow.down"; size: 12; color: toolbar.secondary }
            TapHandler { onTapped: sortMenu.popup(sortFace, 0, sortFace.height) }
            HoverHandler { id: sortHover }
            ToolTip.visible: sortHover.hovered && !sortMenu.opened
            ToolTip.text: "Sort"
            PlainMenu {
                id: sortMenu
                objectName: "kiv.creations.sortMenu"
                Repeater {
                    model: toolbar.sortOptions
                    PlainMenuItem {
                        required property var modelData
                        text: modelData.label
                        checkable: true
                        checked: toolbar.gallery !== null && toolbar.gallery.sortBy === modelData.value
                        onTriggered: toolbar.sortEdited(modelData.value)
                    }
                }
            }
        }

        Row {
            id: sizeGroup
            objectName: "kiv.creations.tileSize"
            visible: toolbar.chosenRow === 0 && toolbar.thumbsMode
            spacing: 6
            SymbolIcon { name: "photo"; size: 9; color: toolbar.secondary; anchors.verticalCenter: parent.verticalCenter }
            Slider {
                objectName: "kiv.creations.tileSizeSlider"
                width: 100
                from: 90
                to: 260
                value: toolbar.viewState ? toolbar.viewState.thumbSize : 140
                onMoved: if (toolbar.viewState) toolbar.viewState.thumbSize = value
                anchors.verticalCenter: parent.verticalCenter
            }
            SymbolIcon { name: "photo.fill"; size: 13; color: toolbar.secondary; anchors.verticalCenter: parent.verticalCenter }
            HoverHandler { id: sizeHover }
            ToolTip.visible: sizeHover.hovered
            ToolTip.text: "Thumbnail size"
        }

        Row {
            id: modeSwitch
            objectName: "kiv.creations.modeSwitch"
            Layout.preferredWidth: 80
            spacing: 0
            Repeater {
                model: [{ mode: "thumbs", symbol: "square.grid.2x2" }, { mode: "list", symbol: "list.bullet" }]
                Rectangle {
                    required property var modelData
                    objectName: "kiv.creations.mode." + modelData.mode
                    width: 40
                    height: 22
                    radius: 6
                    color: (toolbar.thumbsMode ? "thumbs" : "list") === modelData.mode ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
                    border.width: 0.5
                    border.color: Qt.rgba(1, 1, 1, 0.10)
                    SymbolIcon { anchors.centerIn: parent; name: modelData.symbol; size: 14; color: toolbar.secondary }
                    TapHandler { onTapped: if (toolbar.viewState) toolbar.viewState.viewMode = modelData.mode }
                }
            }
            HoverHandler { id: modeHover }
            ToolTip.visible: modeHover.hovered
            ToolTip.text: "Switch between thumbnails and list view"
        }
    }

    component ToolbarButton: Rectangle {
        id: button
        property string symbol: ""
        property string text: ""
        property string toolTipText: ""
        signal clicked()
        implicitWidth: label.implicitWidth + 20
        implicitHeight: label.implicitHeight + 10
        radius: 8
        color: toolbar.buttonFill(toolbar.mode)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 5
            SymbolIcon { name: button.symbol; size: 11; bold: true; color: toolbar.primaryColors[0]; anchors.verticalCenter: parent.verticalCenter }
            GradientText { text: button.text; font.pixelSize: 11; font.weight: Font.Medium; colors: toolbar.primaryColors; anchors.verticalCenter: parent.verticalCenter }
        }
        TapHandler { onTapped: button.clicked() }
        HoverHandler { id: buttonHover }
        PlainToolTip {
            visible: buttonHover.hovered
            text: button.toolTipText
        }
    }
}
