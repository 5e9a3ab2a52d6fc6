import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// How the profile under edit talks: personality dials, persona, greeting
// and goodbye, voice model, presets, name, pronouns, role and free texts.
ColumnLayout {
    id: personality
    property var model
    readonly property var profile: model ? model.profile : ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool editable: model ? model.canEdit : false

    spacing: 12
    Layout.fillWidth: true
    enabled: editable

    // Inline components do not see this file's ids: each is handed the card.
    component Dial: AgentFieldRow {
        id: dial
        property var card
        property string field
        property string low
        property string high
        readonly property real value: card.profile[field] || 0
        objectName: "kiv.agents.dial." + field

        RowLayout {
            width: parent.width
            spacing: 8
            Text { textFormat: Text.PlainText; text: dial.low; font.pixelSize: 10; color: ThemeKit.legibleIn(dial.card.theme.mode, dial.card.theme.textSecondary) }
            Slider {
                Layout.fillWidth: true
                from: 0
                to: 1
                value: dial.value
                onMoved: dial.card.model.setNumber(dial.field, value)
            }
            Text { textFormat: Text.PlainText; text: dial.high; font.pixelSize: 10; color: ThemeKit.legibleIn(dial.card.theme.mode, dial.card.theme.textSecondary) }
            Text {
                objectName: "value"
                Layout.preferredWidth: 36
                horizontalAlignment: Text.AlignRight
                text: (dial.value * 100).toFixed(0) + "%"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.family: "DejaVu Sans Mono"
                color: ThemeKit.legibleIn(dial.card.theme.mode, dial.card.theme.textSecondary)
            }
        }
    }

    component Line: AgentFieldRow {
        id: line
        property var card
        property string field
        property string placeholder
        property bool monospaced: false
        AgentTextInput {
            objectName: "kiv.agents.field." + line.field
            hint: line.placeholder
            monospaced: line.monospaced
            text: line.card.profile[line.field] || ""
            onEdited: typed => line.card.model.setText(line.field, typed)
        }
    }

    component Editor: AgentFieldRow {
        id: editorRow
        property var card
        property string field
        property real minimumHeight: 50
        AgentTextEditor {
            objectName: "kiv.agents.field." + editorRow.field
            minimumHeight: editorRow.minimumHeight
            value: editorRow.card.profile[editorRow.field] || ""
            onEdited: typed => editorRow.card.model.setText(editorRow.field, typed)
        }
    }

    Dial { card: personality; label: "Chattiness"; field: "chattiness"; low: "Quiet"; high: "Chatty" }
    Dial { card: personality; label: "Honesty"; field: "sycophancy"; low: "Brutal"; high: "Hype" }

    AgentFieldRow {
        label: "Persona / Mood"
        PlainComboBox {
            objectName: "kiv.agents.persona"
            width: Math.min(200, parent.width)
            model: personality.model ? personality.model.personas : []
            currentIndex: personality.model ? personality.model.personas.indexOf(personality.profile.persona) : -1
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => personality.model.setPersona(personality.model.personas[index])
        }
    }

    Line { card: personality; label: "Greeting"; field: "greeting"; placeholder: "What the agent says when activated" }
    Line { card: personality; label: "Goodbye"; field: "goodbye"; placeholder: "What the agent says when deactivated" }
    Line { card: personality; label: "Voice Model (separate from chat model)"; field: "voiceModelID"; placeholder: "e.g. llama3.2:3b \u2014 leave empty for default"; monospaced: true }

    Flow {
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        spacing: 8
        Repeater {
            model: personality.model ? personality.model.presets : []
            delegate: Rectangle {
                id: presetChip
                required property var model
                readonly property bool selected: personality.profile.personalityPreset === model.id
                objectName: "kiv.agents.preset." + model.id
                width: chipText.implicitWidth + 20
                height: chipText.implicitHeight + 10
                radius: 6
                color: selected ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : personality.theme.cardBackground
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: presetChip.model.label
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: parent.selected ? Font.Bold : Font.Medium
                    color: parent.selected ? (personality.theme.isLight ? "black" : "white") : ThemeKit.legibleIn(personality.theme.mode, personality.theme.textSecondary)
                }
                TapHandler { onTapped: personality.model.choosePreset(presetChip.model.id) }
            }
        }
    }

    Line { card: personality; label: "Name"; field: "name"; placeholder: "Agent name" }

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        AgentFieldRow {
            label: "Pronouns"
            Layout.fillWidth: false
            AgentSegments {
                objectName: "kiv.agents.pronouns"
                options: personality.model ? personality.model.pronounChoices.map(p => ({ id: p, label: p })) : []
                current: personality.profile.pronouns
                onChosen: id => personality.model.setText("pronouns", id)
            }
        }
        Line { card: personality; label: "Role"; field: "role"; placeholder: "AI assistant, Engineer..." }
    }

    Editor { card: personality; label: "Voice & Tone"; field: "voiceTone" }
    Editor { card: personality; label: "Core Values"; field: "coreValues" }
    Editor { card: personality; label: "Topics to Avoid"; field: "topicsToAvoid"; minimumHeight: 30 }
    Editor { card: personality; label: "Custom Instructions"; field: "customInstructions" }
    Editor { card: personality; label: "Background Knowledge"; field: "backgroundKnowledge"; minimumHeight: 60 }
}
