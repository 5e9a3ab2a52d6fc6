import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// One conversation of the chat history browser: colour bar, agent orb,
// title with pin and stamp (or the rename field), preview and the agent and
// message count. It can be dragged anywhere as its id's text; clicks and the
// context menu go back to the browser.
Item {
    id: row

    required property Theme theme
    required property QtObject viewModel
    // {key, title, placeholder, preview, agentID, agentName, turns, stamp, isPinned, color, indented, selected, renaming}
    required property var line
    property bool isEditing: false
    signal menuRequested(real x, real y)

    readonly property color primary: theme.textPrimary[0]

    objectName: "kiv.chatHistory.row." + line.key
    implicitHeight: content.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        color: row.line.selected ? Qt.rgba(row.theme.dotColor.r, row.theme.dotColor.g, row.theme.dotColor.b, 0.10) : "transparent"
    }

    // What the pointer carries away: the id's text alone, whatever else is selected.
    Item {
        id: dragProxy
        width: 1
        height: 1
        Drag.active: area.drag.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.MoveAction | Qt.CopyAction
        Drag.mimeData: { "text/plain": row.line.key }
    }

    MouseArea {
        id: area
        objectName: "kiv.chatHistory.row.area"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: dragProxy
        onReleased: { dragProxy.x = 0; dragProxy.y = 0 }
        onClicked: function (mouse) {
            if (mouse.button === Qt.RightButton)
                row.menuRequested(mouse.x, mouse.y)
            else
                row.viewModel.rowClicked(row.line.key)
        }
        onDoubleClicked: function (mouse) {
            if (mouse.button === Qt.LeftButton)
                row.viewModel.resume(row.line.key)
        }
    }

    RowLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: row.line.indented ? 40 : 24; rightMargin: 24; topMargin: 10 }
        spacing: 12

        SymbolIcon {
            objectName: "kiv.chatHistory.row.mark"
            Layout.alignment: Qt.AlignTop
            visible: row.isEditing
            name: row.line.selected ? "checkmark.circle.fill" : "circle"
            size: 16
            color: row.line.selected ? row.theme.dotColor : row.theme.textSecondary
        }
        Rectangle {
            objectName: "kiv.chatHistory.row.colorBar"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 3
            Layout.preferredHeight: 28
            radius: 1.5
            color: row.line.color !== "" ? row.line.color : "transparent"
        }
        AgentOrbView {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            agentID: row.line.agentID !== "" ? row.line.agentID : "unknown"
            styleID: OrbKit.defaultStyle(agentID)
            color: row.viewModel.avatarColor(agentID)
            isActive: false
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 3

            RowLayout {
                Layout.fillWidth: true
                visible: !row.line.renaming
                spacing: 4
                SymbolIcon {
                    objectName: "kiv.chatHistory.row.pin"
                    visible: row.line.isPinned
                    name: "pin.fill"
                    size: 9
                    color: row.theme.dotColor
                }
                Text {
                    objectName: "kiv.chatHistory.row.title"
                    Layout.fillWidth: true
                    text: row.line.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font { pixelSize: 12; weight: Font.Medium }
                    color: Qt.rgba(row.primary.r, row.primary.g, row.primary.b, 0.85)
                }
                Text {
                    objectName: "kiv.chatHistory.row.stamp"
                    text: row.line.stamp
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: row.theme.textSecondary
                }
            }
            Loader {
                Layout.fillWidth: true
                active: row.line.renaming
                visible: active
                sourceComponent: Column {
                    spacing: 2
                    PlainTextField {
                        id: renameField
                        objectName: "kiv.chatHistory.row.renameField"
                        width: parent.width
                        hint: row.line.placeholder
                        text: row.viewModel.renameDraft
                        color: row.primary
                        font { pixelSize: 12; weight: Font.Medium }
                        padding: 0
                        background: null
                        onTextEdited: row.viewModel.renameDraft = text
                        onAccepted: row.viewModel.commitRename()
                        onCancelled: row.viewModel.cancelRename()
                        takesKeysWhenShown: true
                    }
                    Text {
                        objectName: "kiv.chatHistory.row.renameError"
                        width: parent.width
                        visible: text !== ""
                        text: row.viewModel.renameError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 10
                        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#FF3B30")
                    }
                }
            }
            Text {
                objectName: "kiv.chatHistory.row.preview"
                Layout.fillWidth: true
                visible: row.line.preview !== ""
                text: row.line.preview
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: row.theme.textSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                NameText {
                    objectName: "kiv.chatHistory.row.agent"
                    visible: row.line.agentID !== ""
                    // The name is cut where the message count would leave the row.
                    Layout.maximumWidth: Math.max(0, parent.parent.width - (turnCount.visible ? turnCount.implicitWidth + parent.spacing : 0))
                    text: row.line.agentName
                    font { pixelSize: 10; family: "monospace" }
                    color: row.theme.textSecondary
                }
                Text {
                    id: turnCount
                    objectName: "kiv.chatHistory.row.turns"
                    visible: row.line.turns !== ""
                    text: row.line.turns
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: row.theme.textSecondary
                }
                Item { Layout.fillWidth: true; implicitHeight: 1 }
            }
        }
    }
}
