import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme

// Which engine speaks the profile's replies and with which voice. The
// Piper voice is app-wide: choosing one sets it for every agent.
ColumnLayout {
    id: voice
    property var model
    readonly property var profile: model ? model.profile : ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string engine: profile.voiceEngine || ""
    readonly property string block: engine === "elevenlabs" ? "cloud" : engine === "system" ? "system" : "piper"

    spacing: 10
    Layout.fillWidth: true
    enabled: model ? model.canEdit : false

    component Hint: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, ThemeEnvironment.theme.textSecondary)
    }

    AgentFieldRow {
        label: "Engine"
        AgentSegments {
            objectName: "kiv.agents.voiceEngine"
            options: voice.model ? voice.model.engineOptions : []
            current: voice.engine
            onChosen: id => voice.model.setText("voiceEngine", id)
        }
    }

    AgentFieldRow {
        visible: voice.block === "cloud"
        label: "ElevenLabs Voice ID"
        AgentTextInput {
            objectName: "kiv.agents.field.elevenLabsVoiceID"
            monospaced: true
            placeholderText: "e.g. 21m00Tcm4TlvDq8ikWAM (Rachel) \u2014 paste an id from the ElevenLabs voice library"
            text: voice.profile.elevenLabsVoiceID || ""
            onEdited: typed => voice.model.setText("elevenLabsVoiceID", typed)
        }
    }
    Hint {
        visible: voice.block === "cloud"
        text: "Requires ELEVENLABS_API_KEY in environment. Voice IDs are 20-char strings shown on each voice's profile page."
    }

    AgentFieldRow {
        visible: voice.block === "system"
        label: "System Voice"
        PlainComboBox {
            id: systemPicker
            objectName: "kiv.agents.systemVoice"
            readonly property var entries: [{ id: "", label: "Default (en-US)" }].concat(voice.model ? voice.model.systemVoices : [])
            width: Math.min(360, parent.width)
            model: entries
            textRole: "label"
            currentIndex: entries.findIndex(entry => entry.id === voice.profile.systemVoiceIdentifier)
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => voice.model.setText("systemVoiceIdentifier", entries[index].id)
        }
    }
    Hint {
        visible: voice.block === "system"
        text: "Voices of espeak-ng installed on this system."
    }

    AgentFieldRow {
        visible: voice.block === "piper"
        label: "Piper Voice"
        AgentSegments {
            objectName: "kiv.agents.piperVoice"
            options: voice.model ? voice.model.piperVoices : []
            current: voice.profile.piperSelection
            onChosen: id => voice.model.choosePiperVoice(id)
        }
    }
    Hint {
        objectName: "kiv.agents.piperHint"
        visible: voice.block === "piper"
        // Markdown for the code spans of our own sentence; the one part filled in is this machine's voices folder.
        textFormat: Text.MarkdownText
        text: voice.model ? voice.model.piperHint : ""
    }
}
