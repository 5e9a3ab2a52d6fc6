import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The tools the brain offers the assistant, in families by the part of each
// name before its first "_", with a filter on the names. Reads the list each
// time it comes on screen; starts collapsed.
CollapsibleCard {
    id: tools

    property var cards

    objectName: "kiv.mind.tools"
    title: "Tools"
    subtitle: cards ? cards.toolsSubtitle : ""
    icon: "wrench.and.screwdriver"
    onVisibleChanged: if (visible && cards) cards.refreshTools()
    Component.onCompleted: if (cards) cards.refreshTools()

    function canvas(m) {
        if (m === "white") return "white"
        if (m === "glass") return Qt.rgba(0.14, 0.14, 0.14, 1)
        if (m === "jetBlack") return "black"
        return Qt.rgba(0.16, 0.16, 0.16, 1)
    }
    readonly property color primary: theme && theme.isLight ? "#1c1c1e" : "white"

    content: Component {
        Column {
            width: tools.width
            spacing: 8
            topPadding: 8
            bottomPadding: 12
            visible: tools.cards && tools.cards.toolCount > 0
            Rectangle {
                x: 12
                width: parent.width - 24
                height: 28
                radius: 6
                color: tools.canvas(tools.mode)
                ToolTip.text: "Filter the tool registry by name. Tools are code-defined — to add new ones, build a module in Vaz Evuvi."
                Row {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    SymbolIcon { name: "magnifyingglass"; size: 11; color: tools.secondary }
                    TextField {
                        objectName: "kiv.mind.tools.filter"
                        width: tools.width - 90
                        placeholderText: "Filter tools"
                        font.pixelSize: 11
                        color: tools.primary
                        background: null
                        text: tools.cards ? tools.cards.toolsQuery : ""
                        onTextEdited: tools.cards.toolsQuery = text
                    }
                }
                SymbolIcon {
                    visible: tools.cards && tools.cards.toolsQuery.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "xmark.circle.fill"
                    size: 11
                    color: tools.secondary
                    MouseArea { anchors.fill: parent; onClicked: tools.cards.toolsQuery = "" }
                    HoverHandler { id: clearHover }
                    ToolTip.visible: clearHover.hovered
                    ToolTip.text: "Clear filter"
                }
            }
            Text {
                x: 12
                visible: tools.cards && tools.cards.toolGroups.count === 0
                text: "No tools match \"" + (tools.cards ? tools.cards.toolsQuery : "") + "\""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: tools.secondary
            }
            ScrollView {
                x: 12
                width: parent.width - 24
                height: Math.min(360, groups.implicitHeight)
                visible: tools.cards && tools.cards.toolGroups.count > 0
                clip: true
                Column {
                    id: groups
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: tools.cards ? tools.cards.toolGroups : null
                        delegate: Rectangle {
                            objectName: "kiv.mind.tools.group." + model.prefix
                            width: groups.width
                            height: groupColumn.implicitHeight
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.01)
                            Column {
                                id: groupColumn
                                width: parent.width
                                Item {
                                    width: parent.width
                                    height: 26
                                    SymbolIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; name: model.open ? "chevron.down" : "chevron.right"; size: 9; color: tools.secondary }
                                    Text { x: 24; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: model.title; font.pixelSize: 11; font.weight: Font.DemiBold; color: tools.primary }
                                    Text { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: model.toolCount; font.pixelSize: 10; color: tools.secondary }
                                    MouseArea { anchors.fill: parent; onClicked: tools.cards.toolGroups.toggle(model.prefix) }
                                }
                                Grid {
                                    visible: model.open
                                    x: 6
                                    columns: 2
                                    columnSpacing: 8
                                    rowSpacing: 6
                                    bottomPadding: 8
                                    Repeater {
                                        model: parent.visible ? chips : []
                                        readonly property var chips: model.chips
                                        delegate: Rectangle {
                                            objectName: "kiv.mind.tools.chip." + modelData
                                            width: (groups.width - 20) / 2
                                            height: 24
                                            radius: 6
                                            color: tools.canvas(tools.mode)
                                            Text { x: 10; anchors.verticalCenter: parent.verticalCenter; text: modelData; textFormat: Text.PlainText; font.pixelSize: 11; font.family: "monospace"; color: tools.primary; elide: Text.ElideRight; width: parent.width - 20 }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
