import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Which built-in agent is active. A pick writes its id at once; a stored id
// of another agent selects no row and stays until the user picks one.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property int selectedRow: SettingsText.agentRow(activeAgent.value)

    spacing: 12

    Pref { id: activeAgent; key: "ai.qavo.kiv.activeAgent"; defaultValue: "vello" }

    RowLayout {
        width: parent.width
        spacing: 6
        SymbolIcon { name: "person.fill"; size: 12; color: card.secondary }
        GradientText { text: "Active Agent"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        Item { Layout.fillWidth: true }
    }

    Column {
        objectName: "kiv.settings.agents.rows"
        width: parent.width
        spacing: 2
        Repeater {
            model: SettingsText.builtInAgents
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                readonly property bool selected: card.selectedRow === index
                objectName: "kiv.settings.agents." + modelData.id
                width: parent.width
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                onClicked: activeAgent.value = modelData.id
                background: Rectangle {
                    radius: 6
                    color: row.selected ? SettingsTint.stroke(card.theme ? card.theme.mode : "glass") : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        GradientText { text: row.modelData.name; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
                        Text { textFormat: Text.PlainText; text: row.modelData.description; font.pixelSize: 10; color: card.secondary }
                    }
                    SymbolIcon { visible: row.selected; name: "checkmark"; size: 10; color: card.secondary }
                }
            }
        }
    }

    CardDivider {}

    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "For advanced agent management, customization, and creation, use the dedicated Agents app."
        font.pixelSize: 10
        color: card.secondary
    }
}
