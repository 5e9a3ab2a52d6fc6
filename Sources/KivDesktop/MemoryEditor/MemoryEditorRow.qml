import QtQuick
import Kiv.Theme

// One scroll of the editor's list: its preview and its pin, edit and forget
// buttons above its category, source, entities, importance, age and reads.
// A click outside the buttons inspects it.
Item {
    id: row

    required property int index
    required property string entryID
    required property string preview
    required property string category
    required property string source
    required property string importanceText
    required property string relativeDate
    required property var entityBadges
    required property string moreEntities
    required property string accessText
    required property bool pinned

    property QtObject theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"

    signal inspect()
    signal edit()
    signal togglePin()
    signal forget()

    objectName: "kiv.memoryEditor.row." + entryID
    implicitHeight: column.implicitHeight + 16 + 1

    MouseArea {
        anchors.fill: parent
        onClicked: row.inspect()
    }

    Column {
        id: column
        x: 8
        y: 8
        width: row.width - 16
        spacing: 6

        Row {
            width: parent.width
            spacing: 8
            Text {
                objectName: "kiv.memoryEditor.rowText"
                width: parent.width - buttons.width - 8
                text: row.preview
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 12
                color: row.primary
            }
            Row {
                id: buttons
                spacing: 6
                SymbolButton {
                    objectName: "kiv.memoryEditor.pin"
                    symbol: row.pinned ? "pin.fill" : "pin"
                    tint: row.pinned ? "#ffcc00" : row.secondary
                    help: row.pinned ? "Unpin (allow decay)" : "Pin (exempt from decay)"
                    onClicked: row.togglePin()
                }
                SymbolButton {
                    objectName: "kiv.memoryEditor.edit"
                    symbol: "pencil"
                    tint: row.secondary
                    help: "Edit text and importance"
                    onClicked: row.edit()
                }
                SymbolButton {
                    objectName: "kiv.memoryEditor.forget"
                    symbol: "trash"
                    tint: Qt.rgba(1, 0.23, 0.19, 0.7)
                    help: "Forget this scroll"
                    onClicked: row.forget()
                }
            }
        }

        Item {
            width: parent.width
            height: badges.implicitHeight
            Row {
                id: badges
                spacing: 6
                EditorBadge { text: row.category; tint: "#af52de"; visible: row.category !== "" }
                EditorBadge { text: row.source; tint: "#8e8e93"; visible: row.source !== "" }
                Repeater {
                    model: row.entityBadges
                    EditorBadge { required property string modelData; text: modelData; tint: "#007aff" }
                }
                Text {
                    objectName: "kiv.memoryEditor.moreEntities"
                    visible: text !== ""
                    text: row.moreEntities
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    color: row.secondary
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 4
                Text { textFormat: Text.PlainText; text: row.importanceText; font.pixelSize: 9; font.family: "monospace"; color: row.secondary }
                Text { text: "\u00B7"; color: row.secondary; font.pixelSize: 9 }
                Text { textFormat: Text.PlainText; text: row.relativeDate; font.pixelSize: 9; color: row.secondary }
                Text {
                    visible: text !== ""
                    text: row.accessText
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.family: "monospace"
                    color: row.secondary
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(row.secondary.r, row.secondary.g, row.secondary.b, 0.08)
    }
}
