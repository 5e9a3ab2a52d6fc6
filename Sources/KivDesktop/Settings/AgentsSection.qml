import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Which agent is in use: the agents that exist, the one in use checked, as
// the bar's picker lists and picks them. A pick is the one choice the bar,
// the turns and the walkie-talkie follow.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    property QtObject agents: null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    spacing: 12

    Component.onCompleted: agents = model ? model.sectionModel("agents", card) : null

    RowLayout {
        width: parent.width
        spacing: 6
        SymbolIcon { name: "person.fill"; size: 12; color: card.secondary }
        GradientText { text: "Active Agent"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        Item { Layout.fillWidth: true }
    }

    Text {
        objectName: "kiv.settings.agents.none"
        visible: card.agents !== null && !card.agents.hasAgents
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: "No agents are listed yet: the brain has not answered. They show here once it does."
        font.pixelSize: 11
        color: card.secondary
    }

    Column {
        objectName: "kiv.settings.agents.rows"
        width: parent.width
        spacing: 2
        Repeater {
            model: card.agents ? card.agents.agentItems : []
            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool selected: modelData.checked
                objectName: "kiv.settings.agents." + modelData.id
                width: parent.width
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                onClicked: card.agents.selectAgent(modelData.index)
                background: Rectangle {
                    radius: 6
                    color: row.selected ? SettingsTint.stroke(card.theme ? card.theme.mode : "glass") : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: card.primary[0]
                    }
                    SymbolIcon { visible: row.selected; name: "checkmark"; size: 10; color: card.secondary }
                }
            }
        }
    }

    Text {
        objectName: "kiv.settings.agents.more"
        visible: card.agents !== null && card.agents.unshownAgents > 0
        width: parent.width
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: card.agents ? card.agents.unshownAgents + " more agents are listed in the Agents app." : ""
        font.pixelSize: 10
        color: card.secondary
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
