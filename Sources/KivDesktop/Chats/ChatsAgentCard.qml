import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// One agent's group of conversations in the Chats rail: a header with the
// agent's orb, name, count and a chevron that collapses the group, and
// while expanded a list of its conversations that scrolls inside the card.
// The card keeps no state: collapse and selection come back from the view.
Item {
    id: card

    required property Theme theme
    // {agentID, title, count, collapsed, rows: [{id, title, preview, stamp, isPinned, color}]}
    required property var group
    property string selectedID: ""
    property real maxBodyHeight: 280
    property QtObject avatars: null
    signal toggleCollapse()
    signal select(string conversationID)

    readonly property bool isCollapsed: group.collapsed
    readonly property bool isLight: theme.mode === "white"
    readonly property bool isGlass: theme.mode === "glass"
    readonly property color primary: theme.textPrimary[0]

    objectName: "kiv.chats.card." + group.agentID
    implicitHeight: column.implicitHeight

    // The shape drawn once, hidden, so its shadow follows the fill's own
    // faint opacity as the shape's shadow would.
    Rectangle {
        id: surface
        anchors.fill: parent
        visible: false
        radius: 14
        color: card.theme.cardBackground
        border.color: card.theme.cardStroke
        border.width: 1
    }
    SoftShadow {
        anchors.fill: surface
        source: surface
        horizontalOffset: 0
        verticalOffset: card.isGlass ? 0 : 4
        radius: card.isGlass ? 14 : 10
        samples: 1 + 2 * Math.ceil(radius)
        color: card.isLight ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(1, 1, 1, 0.18)
    }

    Column {
        id: column
        width: parent.width
        clip: true

        Item {
            id: header
            objectName: "kiv.chats.card.header"
            width: parent.width
            height: headerRow.implicitHeight + 20

            RowLayout {
                id: headerRow
                anchors { left: parent.left; right: parent.right; leftMargin: 14; rightMargin: 14; verticalCenter: parent.verticalCenter }
                spacing: 8
                AgentOrbView {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    agentID: card.group.agentID
                    styleID: OrbKit.defaultStyle(card.group.agentID)
                    color: card.avatars ? card.avatars.avatarColor(card.group.agentID) : "gray"
                    isActive: false
                }
                GradientText {
                    objectName: "kiv.chats.card.title"
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: card.group.title
                    textFormat: Text.PlainText
                    colors: card.theme.textPrimary
                    font { pixelSize: 13; weight: Font.DemiBold }
                }
                Text {
                    objectName: "kiv.chats.card.count"
                    text: card.group.count
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: card.theme.textSecondary
                }
                Item { Layout.fillWidth: true }
                SymbolIcon {
                    objectName: "kiv.chats.card.chevron"
                    name: card.isCollapsed ? "chevron.right" : "chevron.down"
                    size: 10
                    bold: true
                    color: card.theme.textSecondary
                }
            }
            MouseArea { anchors.fill: parent; onClicked: card.toggleCollapse() }
        }

        ListView {
            id: body
            objectName: "kiv.chats.card.body"
            visible: !card.isCollapsed
            width: parent.width
            height: visible ? Math.min(contentHeight, card.maxBodyHeight) : 0
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: card.isCollapsed ? [] : card.group.rows
            ScrollBar.vertical: ScrollBar { policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            delegate: Item {
                id: row
                required property var modelData
                readonly property bool selected: card.selectedID !== "" && card.selectedID === modelData.id
                objectName: "kiv.chats.row." + modelData.id
                width: ListView.view.width
                height: rowContent.implicitHeight + 16

                Rectangle {
                    anchors.fill: parent
                    color: row.selected ? Qt.rgba(card.theme.dotColor.r, card.theme.dotColor.g, card.theme.dotColor.b, 0.12) : "transparent"
                }
                RowLayout {
                    id: rowContent
                    anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 14; rightMargin: 14; topMargin: 8 }
                    spacing: 10
                    Rectangle {
                        objectName: "kiv.chats.row.colorBar"
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 3
                        Layout.preferredHeight: 28
                        radius: 1.5
                        color: row.modelData.color !== "" ? row.modelData.color : "transparent"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            SymbolIcon {
                                objectName: "kiv.chats.row.pin"
                                visible: row.modelData.isPinned
                                name: "pin.fill"
                                size: 9
                                color: card.theme.dotColor
                            }
                            Text {
                                objectName: "kiv.chats.row.title"
                                Layout.fillWidth: true
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font { pixelSize: 12; weight: Font.Medium }
                                color: card.primary
                            }
                            Text {
                                objectName: "kiv.chats.row.stamp"
                                text: row.modelData.stamp
                                textFormat: Text.PlainText
                                font { pixelSize: 9; family: "monospace" }
                                color: card.theme.textSecondary
                            }
                        }
                        Text {
                            objectName: "kiv.chats.row.preview"
                            Layout.fillWidth: true
                            visible: row.modelData.preview !== ""
                            text: row.modelData.preview
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: card.theme.textSecondary
                        }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: card.select(row.modelData.id) }
            }
        }
    }
}
