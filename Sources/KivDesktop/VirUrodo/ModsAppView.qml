import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The Mods app: the tab bar, the search field and the filter menu, and the
// shown tab's modules as a grid of tiles (the Store tab's empty state when it
// has none). The Published and My Submissions tabs show their places. The
// model lives with this view and refreshes when it is made.
Item {
    id: view
    objectName: "kiv.virurodo.view"

    property QtObject model
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string mode: theme ? theme.mode : "black"
    readonly property string tab: model ? model.tab : "yours"
    readonly property bool filters: tab !== "published" && tab !== "submissions"

    Column {
        id: body
        anchors.fill: parent
        anchors.margins: 20
        anchors.topMargin: 56
        spacing: 16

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
                Menu {
                    id: bucketMenu
                    objectName: "kiv.virurodo.filter.menu"
                    Repeater {
                        model: view.model ? view.model.buckets : []
                        delegate: MenuItem {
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

        Item {
            id: content
            width: body.width
            height: body.height - tabBar.height - filterBar.height - body.spacing * 2

            GridView {
                id: grid
                objectName: "kiv.virurodo.grid"
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                visible: (view.tab === "yours" || view.tab === "store") && !(view.model && view.model.showsEmptyState)
                clip: true
                // Adaptive columns between 96 and 120 wide, 16 apart.
                readonly property int columns: Math.max(1, Math.floor((width + 16) / (96 + 16)))
                cellWidth: Math.min(120 + 16, Math.floor(width / columns))
                cellHeight: 112
                model: view.model
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Item {
                    id: tile
                    required property string moduleID
                    required property string name
                    required property string icon
                    required property string visibility
                    objectName: "kiv.virurodo.tile." + moduleID
                    width: grid.cellWidth
                    height: grid.cellHeight
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 4
                        width: Math.min(120, grid.cellWidth - 16)
                        height: 100
                        radius: 14
                        color: tileHover.hovered ? Qt.rgba(1, 1, 1, view.mode === "white" ? 0.9 : 0.12) : Qt.rgba(1, 1, 1, view.mode === "white" ? 0.6 : 0.06)
                        border.width: view.model && view.model.hoveredID === tile.moduleID ? 1 : 0
                        border.color: view.theme ? view.theme.dotColor : "white"
                        Column {
                            anchors.centerIn: parent
                            spacing: 8
                            SymbolIcon {
                                objectName: "kiv.virurodo.tile.icon"
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: tile.icon.startsWith("asset:") ? "shippingbox" : tile.icon
                                size: 30
                                color: view.primary[0]
                            }
                            Text {
                                objectName: "kiv.virurodo.tile.name"
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(112, grid.cellWidth - 24)
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: tile.name
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: view.primary[0]
                            }
                            Text {
                                objectName: "kiv.virurodo.tile.soon"
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: tile.visibility === "comingSoon"
                                text: "SOON"
                                font.pixelSize: 8
                                font.weight: Font.Bold
                                color: "#ff9500"
                            }
                        }
                        HoverHandler {
                            id: tileHover
                            onHoveredChanged: if (view.model) view.model.hover(hovered ? tile.moduleID : "")
                        }
                    }
                }
            }

            Column {
                objectName: "kiv.virurodo.empty"
                anchors.centerIn: parent
                visible: view.tab === "store" && view.model && view.model.showsEmptyState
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
                    font.pixelSize: 15
                    color: view.secondary
                }
            }

            Item {
                objectName: "kiv.virurodo.publishedPlace"
                anchors.fill: parent
                visible: view.tab === "published"
            }
            Item {
                objectName: "kiv.virurodo.submissionsPlace"
                anchors.fill: parent
                visible: view.tab === "submissions"
            }
            Item {
                objectName: "kiv.virurodo.devPlace"
                anchors.fill: parent
                visible: view.tab === "dev"
            }
        }
    }
}
