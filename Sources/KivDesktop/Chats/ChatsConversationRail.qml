import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The Chats app's left rail: the search field over a column of agent cards,
// with a bar above and below that scrolls the column to its top or bottom.
// Every control writes the view model; the rail keeps no state of its own.
Item {
    id: rail

    required property Theme theme
    required property QtObject viewModel
    readonly property alias list: column
    readonly property color secondary: theme.textSecondary

    objectName: "kiv.chats.rail"

    function scrollColumn(toEnd) {
        scroll.stop()
        var from = column.contentY
        if (toEnd)
            column.positionViewAtEnd()
        else
            column.positionViewAtBeginning()
        var to = column.contentY
        if (from === to)
            return
        column.contentY = from
        scroll.from = from
        scroll.to = to
        scroll.start()
    }

    NumberAnimation {
        id: scroll
        target: column
        property: "contentY"
        duration: 280
        easing.type: Easing.OutQuad
    }

    Column {
        anchors.fill: parent
        spacing: 10

        Item {
            width: parent.width
            height: search.height + 10

            Rectangle {
                id: search
                objectName: "kiv.chats.search"
                x: 10
                y: 10
                width: parent.width - 20
                height: searchRow.implicitHeight + 16
                radius: 8
                color: Qt.rgba(rail.theme.inputBackground.r, rail.theme.inputBackground.g, rail.theme.inputBackground.b,
                               rail.theme.inputBackground.a * 0.5)
                border.color: rail.theme.cardStroke
                border.width: 1

                Row {
                    id: searchRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24
                    spacing: 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 12
                        color: rail.secondary
                    }
                    TextField {
                        id: field
                        objectName: "kiv.chats.search.field"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 20 - (clear.visible ? clear.width + 8 : 0)
                        placeholderText: "Search chats…"
                        placeholderTextColor: rail.secondary
                        text: rail.viewModel.searchText
                        color: rail.theme.textPrimary[0]
                        font.pixelSize: 13
                        padding: 0
                        background: null
                        onTextEdited: rail.viewModel.searchText = text
                    }
                    SymbolIcon {
                        id: clear
                        objectName: "kiv.chats.search.clear"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: rail.viewModel.searchText !== ""
                        name: "xmark.circle.fill"
                        size: 12
                        color: rail.secondary
                        MouseArea { anchors.fill: parent; onClicked: rail.viewModel.searchText = "" }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: parent.height - search.height - 20

            ScrollNudge {
                id: up
                objectName: "kiv.chats.nudge.up"
                anchors.top: parent.top
                help: "Scroll to top"
                onClicked: rail.scrollColumn(false)
            }

            ListView {
                id: column
                objectName: "kiv.chats.column"
                anchors { top: up.bottom; bottom: down.top; left: parent.left; right: parent.right }
                clip: true
                spacing: 12
                leftMargin: 8
                rightMargin: 8
                topMargin: 8
                bottomMargin: 8
                boundsBehavior: Flickable.StopAtBounds
                model: rail.viewModel.groups

                header: Item { objectName: "kiv.chats.rail.top"; width: 1; height: 0 }
                footer: Item {
                    width: column.width - 16
                    height: empty.visible ? empty.height + 40 : 0
                    Column {
                        id: empty
                        objectName: "kiv.chats.emptyRail"
                        visible: column.count === 0
                        y: 40
                        width: parent.width
                        spacing: 6
                        SymbolIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "bubble.left.and.bubble.right"
                            size: 28
                            color: rail.secondary
                        }
                        Text {
                            objectName: "kiv.chats.emptyRail.text"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: rail.viewModel.emptyRailText
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: rail.secondary
                        }
                    }
                    Item { objectName: "kiv.chats.rail.bottom"; anchors.bottom: parent.bottom; width: 1; height: 0 }
                }

                delegate: ChatsAgentCard {
                    required property var modelData
                    width: column.width - 16
                    theme: rail.theme
                    group: modelData
                    avatars: rail.viewModel
                    selectedID: rail.viewModel.selectedID
                    maxBodyHeight: 280
                    onToggleCollapse: rail.viewModel.toggle(modelData.agentID)
                    onSelect: function (conversationID) { rail.viewModel.select(conversationID) }
                }
            }

            ScrollNudge {
                id: down
                objectName: "kiv.chats.nudge.down"
                anchors.bottom: parent.bottom
                help: "Scroll to bottom"
                onClicked: rail.scrollColumn(true)
            }
        }
    }

    component ScrollNudge: Item {
        id: nudge
        property string help
        signal clicked()
        width: parent.width
        height: 17
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(250, parent.width)
            height: 5
            radius: 2.5
            color: Qt.rgba(rail.secondary.r, rail.secondary.g, rail.secondary.b, rail.secondary.a * 0.35)
        }
        HoverHandler { id: nudgeHover }
        MouseArea { anchors.fill: parent; onClicked: nudge.clicked() }
        PlainToolTip {
            visible: nudgeHover.hovered
            delay: 0
            text: nudge.help
        }
    }
}
