import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme

// The Mods app: the tab bar, the search field and the filter menu, and the
// shown tab's modules as a grid of tiles (the Store tab's empty state when it
// has none), the Published and My Submissions lists, and the detail sheet
// the preview's "See" opens. The model lives with this view and refreshes
// when it is made.
Item {
    id: view
    objectName: "kiv.virurodo.view"

    property QtObject model
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string mode: theme ? theme.mode : "black"
    readonly property string tab: model ? model.tab : "yours"
    // The workbench strip stands on the window's bottom edge; the grid ends
    // above it, as the Chats card does.
    readonly property QtObject desktopState: Window.window && Window.window.desktop !== undefined ? Window.window.desktop : null
    readonly property bool chromeExpanded: desktopState ? desktopState.chromeExpanded : true
    readonly property real spaceBelow: {
        view.height
        view.Window.height
        return Window.window ? Math.max(0, Window.height - view.mapToItem(null, 0, view.height).y) : 0
    }
    readonly property real bottomInset: Math.max(0, (chromeExpanded ? 182 : 132) - spaceBelow)
    // The bands between the preview and the grid, with the gaps above them.
    readonly property real bandsBelowPreview: toastBar.height + tabBar.height + filterBar.height + catalogueNotice.height
        + body.spacing * (3 + (toastBar.visible ? 1 : 0) + (catalogueNotice.visible ? 1 : 0))

    Column {
        id: body
        anchors.fill: parent
        anchors.margins: 20
        anchors.topMargin: 40
        anchors.bottomMargin: 20 + view.bottomInset
        spacing: 16

        ModsPreviewPanel {
            id: previewPanel
            width: body.width
            // Up to 280 high, giving way so that a whole row of tiles stays
            // under it whatever notices stand between them.
            height: Math.max(72, Math.min(280, body.height - view.bandsBelowPreview - grid.rowRoom))
            model: view.model
            theme: view.theme
        }

        // The install and registry notices: each stays until closed,
        // replaced or a tab change.
        Rectangle {
            id: toastBar
            objectName: "kiv.virurodo.toast"
            visible: view.model && view.model.toastText !== ""
            width: body.width
            height: visible ? 30 : 0
            radius: 8
            color: view.model && view.model.toastIsError ? Qt.rgba(1, 0.23, 0.19, 0.16) : Qt.rgba(0.2, 0.78, 0.35, 0.16)
            SymbolIcon {
                objectName: "kiv.virurodo.toast.symbol"
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                name: view.model && view.model.toastIsError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                size: 12
                color: view.model && view.model.toastIsError ? "#ff3b30" : "#34c759"
            }
            Text {
                objectName: "kiv.virurodo.toast.text"
                anchors.verticalCenter: parent.verticalCenter
                x: 32
                width: parent.width - 64
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: view.model ? view.model.toastText : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, view.model && view.model.toastIsError ? "#ff3b30" : "#34c759")
            }
            Text {
                objectName: "kiv.virurodo.toast.close"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 10
                text: ThemeKit.symbolGlyph("xmark.circle.fill")
                textFormat: Text.PlainText
                font.family: ThemeKit.symbolFontFamily
                font.pixelSize: 12
                color: view.secondary
                MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: view.model.dismissToast() }
            }
        }

        // The segmented tab picker, centred.
        Rectangle {
            id: tabBar
            objectName: "kiv.virurodo.tabBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(view.model ? view.model.tabBarMaxWidth : 440, body.width)
            height: 26
            radius: 7
            color: view.mode === "white" ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.08)
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: view.model ? view.model.tabs : []
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool current: view.tab === modelData.key
                        objectName: "kiv.virurodo.tab." + modelData.key
                        width: (tabBar.width - 4) / (view.model ? view.model.tabs.length : 1)
                        height: parent.height
                        radius: 5
                        color: current ? (view.mode === "white" ? "white" : Qt.rgba(1, 1, 1, 0.18)) : "transparent"
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: parent.current ? Font.DemiBold : Font.Normal
                            color: parent.current ? view.primary[0] : view.secondary
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: view.model.selectTab(parent.modelData.key)
                        }
                    }
                }
            }
        }

        // The search field and the filter menu, at the leading edge.
        Row {
            id: filterBar
            objectName: "kiv.virurodo.filterBar"
            visible: view.tab !== "submissions" && view.tab !== "published"
            height: visible ? implicitHeight : 0
            leftPadding: 4
            spacing: 10

            Rectangle {
                objectName: "kiv.virurodo.searchBox"
                width: Math.min(320, body.width - 140)
                height: searchRow.implicitHeight + 12
                radius: 8
                color: view.mode === "white" ? Qt.rgba(0, 0, 0, 0.04)
                     : view.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.03)
                Row {
                    id: searchRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 11; color: view.secondary; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        id: searchField
                        objectName: "kiv.virurodo.search"
                        width: Math.min(320, body.width - 140) - 52
                        padding: 0
                        placeholderText: "Search mods"
                        font.pixelSize: 12
                        background: Item {}
                        color: view.primary[0]
                        placeholderTextColor: view.secondary
                        text: view.model ? view.model.searchQuery : ""
                        onTextEdited: view.model.searchQuery = text
                    }
                    Text {
                        objectName: "kiv.virurodo.search.clear"
                        visible: view.model && view.model.searchQuery !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: ThemeKit.symbolGlyph("xmark.circle.fill")
                        textFormat: Text.PlainText
                        font.family: ThemeKit.symbolFontFamily
                        font.pixelSize: 10
                        color: Qt.rgba(view.secondary.r, view.secondary.g, view.secondary.b, 0.7)
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -4
                            onClicked: view.model.searchQuery = ""
                        }
                    }
                }
            }

            Item {
                objectName: "kiv.virurodo.filter"
                width: filterLabel.implicitWidth
                height: filterLabel.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    id: filterLabel
                    spacing: 4
                    SymbolIcon { name: "line.3.horizontal.decrease.circle"; size: 11; color: view.secondary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "kiv.virurodo.filter.label"
                        text: view.model ? view.model.filterBucket : "All"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: view.secondary
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: bucketMenu.popup()
                }
                PlainMenu {
                    id: bucketMenu
                    objectName: "kiv.virurodo.filter.menu"
                    Repeater {
                        model: view.model ? view.model.buckets : []
                        delegate: PlainMenuItem {
                            required property string modelData
                            objectName: "kiv.virurodo.filter.bucket." + modelData
                            text: modelData
                            checkable: true
                            checked: view.model && view.model.filterBucket === modelData
                            onTriggered: view.model.chooseBucket(modelData)
                        }
                    }
                }
            }
        }

        // Why the Store lists only what came with the program, above the list.
        Text {
            id: catalogueNotice
            objectName: "kiv.virurodo.catalogueNotice"
            visible: view.tab === "store" && view.model && view.model.catalogueNotice !== ""
            width: body.width
            height: visible ? implicitHeight : 0
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: view.model ? view.model.catalogueNotice : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: view.secondary
        }

        Item {
            id: content
            width: body.width
            height: Math.max(0, body.height - previewPanel.height - view.bandsBelowPreview)

            GridView {
                id: grid
                objectName: "kiv.virurodo.grid"
                // As many whole rows high as fit, so that no row shows cut
                // across its captions at the grid's foot.
                readonly property real rowRoom: cellHeight + 8
                readonly property int rows: Math.max(1, Math.floor((parent.height - 8) / cellHeight))
                x: 0
                y: 4
                width: parent.width
                height: Math.max(0, Math.min(parent.height - 8, rows * cellHeight))
                visible: (view.tab === "yours" || view.tab === "store" || view.tab === "dev") && !(view.model && view.model.showsEmptyState)
                clip: true
                // Adaptive columns between 96 and 120 wide, 16 apart.
                readonly property int columns: Math.max(1, Math.floor((width + 16) / (96 + 16)))
                cellWidth: Math.min(120 + 16, Math.floor(width / columns))
                cellHeight: 140
                model: view.model
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ModsTile {
                    width: grid.cellWidth
                    height: grid.cellHeight
                    browser: view.model
                    theme: view.theme
                }
            }

            // A notch of the wheel moves the grid one row: as tall as its
            // whole rows, it then rests on a row's edge and never stops with
            // a row cut across its captions, one row high included.
            MouseArea {
                objectName: "kiv.virurodo.grid.wheel"
                anchors.fill: grid
                visible: grid.visible
                acceptedButtons: Qt.NoButton
                property real turned: 0
                onWheel: function (wheel) {
                    if (wheel.angleDelta.y === 0) {
                        wheel.accepted = false
                        return
                    }
                    turned += wheel.angleDelta.y
                    const rows = turned > 0 ? Math.floor(turned / 120) : Math.ceil(turned / 120)
                    if (rows === 0)
                        return
                    turned -= rows * 120
                    const last = Math.max(0, grid.contentHeight - grid.height)
                    const row = Math.round(grid.contentY / grid.cellHeight) - rows
                    grid.contentY = Math.max(0, Math.min(last, row * grid.cellHeight))
                }
            }

            Column {
                objectName: "kiv.virurodo.empty"
                anchors.centerIn: parent
                visible: (view.tab === "store" || view.tab === "dev") && view.model && view.model.showsEmptyState
                spacing: 8
                SymbolIcon {
                    objectName: "kiv.virurodo.empty.icon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: view.model ? view.model.emptyIcon : "shippingbox"
                    size: 48
                    color: Qt.rgba(view.secondary.r, view.secondary.g, view.secondary.b, 0.5)
                }
                Text {
                    objectName: "kiv.virurodo.empty.text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.model ? view.model.emptyText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: view.secondary
                }
            }

            ModsPublishedList {
                anchors.fill: parent
                visible: view.tab === "published"
                model: view.model
                secondary: view.secondary
                primary: view.primary
            }
            ModsSubmissionsList {
                anchors.fill: parent
                visible: view.tab === "submissions"
                model: view.model
                secondary: view.secondary
                primary: view.primary
            }
        }
    }

    // The pointer on the preview keeps the tile it came from in focus, so
    // the panel's "See" can be reached; clicks pass through.
    MouseArea {
        objectName: "kiv.virurodo.preview.hover"
        x: body.x + previewPanel.x
        y: body.y + previewPanel.y
        width: previewPanel.width
        height: previewPanel.height
        z: 10
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onContainsMouseChanged: if (view.model) view.model.holdPreview(containsMouse)
    }

    ModsDetailSheet {
        browser: view.model
        secondary: view.secondary
        primary: view.primary
        mode: view.mode
    }
}
