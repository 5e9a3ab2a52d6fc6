import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// How the assistant speaks: the engine, the voice within it, whether that
// one choice overrides every agent's own voice, and the listening and audio
// preferences. A voice or engine stored by another writer that no list
// holds shows no selection and stays until the user picks.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var voices: null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property color orange: "#ff9f0a"
    readonly property var engines: [
        { id: "kiv", label: "Kiv" },
        { id: "system", label: "System" },
        { id: "elevenlabs", label: "ElevenLabs" }
    ]
    readonly property string block: engine.value === "system" ? "system" : engine.value === "elevenlabs" ? "cloud" : "piper"
    // Read again each time the Piper block is shown or the section comes back.
    property var piperOptions: []

    objectName: "kiv.settings.voice"
    spacing: 12
    Component.onCompleted: {
        voices = model ? model.sectionModel("voice", card) : null
        readPiperVoices()
    }
    onVisibleChanged: if (visible) readPiperVoices()
    onBlockChanged: readPiperVoices()

    function readPiperVoices() { piperOptions = voices ? voices.piperVoices() : [] }
    // Stores a pick, then lets the speech output take the global voice.
    function pick(pref, value) {
        if (pref.value === value)
            return false
        pref.value = value
        return true
    }

    Binding {
        when: card.voices !== null
        target: card.voices
        property: "shown"
        value: card.visible
    }

    Pref { id: engine; key: "ai.qavo.kiv.voice.engine"; defaultValue: "kiv" }
    Pref { id: cloudVoice; key: "ai.qavo.kiv.voice.elevenLabsVoiceID"; defaultValue: "" }
    Pref { id: piperVoice; key: "ai.qavo.kiv.voice.piperVoiceID"; defaultValue: "vello" }
    Pref { id: systemVoice; key: "ai.qavo.kiv.voice.systemVoiceIdentifier"; defaultValue: "" }
    Pref { id: useGlobal; key: "ai.qavo.kiv.voice.useGlobal"; defaultValue: false }
    Pref { id: autoListen; key: "ai.qavo.kiv.voice.autoListen"; defaultValue: false }
    Pref { id: silence; key: "ai.qavo.kiv.voice.silenceThreshold"; defaultValue: 1.0 }
    Pref { id: keepAudio; key: "ai.qavo.kiv.voice.keepAudioInBackground"; defaultValue: false }

    component Caption: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.WordWrap
        font.pixelSize: 10
        color: card.secondary
    }

    component VoiceLabel: Text {
        Layout.preferredWidth: 60
        text: "Voice:"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: card.primary
    }

    component LabelledSwitch: PlainSwitch {
        font.pixelSize: 12
        contentItem: Text {
            leftPadding: parent.indicator.width + parent.spacing
            text: parent.text
            textFormat: Text.PlainText
            font: parent.font
            color: card.primary
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
        }
    }

    component Picker: PlainComboBox {
        property var entries: []
        property string stored: ""
        Layout.fillWidth: true
        Layout.maximumWidth: 360
        model: entries
        textRole: "label"
        valueRole: "id"
        font.pixelSize: 12
        currentIndex: entries.findIndex(entry => entry.id === stored)
        displayText: currentIndex >= 0 ? currentText : ""
        // A pick moves the index by hand; it follows the stored value again.
        onActivated: currentIndex = Qt.binding(() => entries.findIndex(entry => entry.id === stored))
    }

    // 1. The engine.
    RowLayout {
        width: parent.width
        SymbolIcon { name: "waveform"; size: 12; color: card.primary }
        Text { text: "Voice Engine"; font.pixelSize: 12; font.weight: Font.Medium; color: card.primary }
        Item { Layout.fillWidth: true }
        Row {
            objectName: "kiv.settings.voice.engines"
            Repeater {
                model: card.engines
                delegate: Button {
                    required property var modelData
                    objectName: "kiv.settings.voice.engine." + modelData.id
                    text: modelData.label
                    checkable: true
                    checked: engine.value === modelData.id
                    width: 260 / 3
                    font.pixelSize: 11
                    onClicked: {
                        checked = Qt.binding(() => engine.value === modelData.id)
                        if (card.pick(engine, modelData.id) && card.voices)
                            card.voices.applyGlobalVoice()
                    }
                    contentItem: Text {
                        text: parent.text
                        textFormat: Text.PlainText
                        font: parent.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: parent.checked ? card.primary : card.secondary
                    }
                    background: Rectangle {
                        radius: 6
                        color: parent.checked ? SettingsTint.stroke(card.theme ? card.theme.mode : "glass") : SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass")
                        border.width: 0.5
                        border.color: SettingsTint.stroke(card.theme ? card.theme.mode : "glass")
                    }
                }
            }
        }
    }

    // 2. The engine's own block: Piper voices on this machine.
    Column {
        objectName: "kiv.settings.voice.piperBlock"
        visible: card.block === "piper"
        width: parent.width
        spacing: 4
        RowLayout {
            visible: card.piperOptions.length > 0
            width: parent.width
            spacing: 8
            Text { text: "Voice:"; font.pixelSize: 12; color: card.secondary }
            Picker {
                objectName: "kiv.settings.voice.piperVoice"
                entries: card.piperOptions
                stored: piperVoice.value
                onActivated: index => {
                    if (card.pick(piperVoice, entries[index].id) && card.voices)
                        card.voices.choosePiperVoice(entries[index].id)
                }
            }
            Item { Layout.fillWidth: true }
        }
        Caption {
            visible: card.piperOptions.length > 0
            text: "Single shared voice. Mirrors with the picker in Settings \u2192 Agents."
        }
        Caption {
            objectName: "kiv.settings.voice.noPiper"
            visible: card.piperOptions.length === 0
            text: "This build has no offline neural voice (Piper), so voice files dropped anywhere are not used: replies are spoken by the system voice, espeak-ng."
        }
    }

    // The system's voices.
    RowLayout {
        visible: card.block === "system"
        width: parent.width
        spacing: 8
        VoiceLabel {}
        Picker {
            objectName: "kiv.settings.voice.systemVoice"
            entries: card.voices ? card.voices.systemVoices : []
            stored: systemVoice.value
            onActivated: index => {
                if (card.pick(systemVoice, entries[index].id) && card.voices)
                    card.voices.applyGlobalVoice()
            }
        }
        Item { Layout.fillWidth: true }
    }

    // The cloud voices, after a word on where the text goes.
    Rectangle {
        objectName: "kiv.settings.voice.privacyNotice"
        visible: card.block === "cloud"
        width: parent.width
        implicitHeight: notice.implicitHeight + 20
        radius: 8
        color: Qt.rgba(1, 0.62, 0.04, 0.08)
        border.width: 0.5
        border.color: Qt.rgba(1, 0.62, 0.04, 0.4)
        RowLayout {
            id: notice
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8
            SymbolIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; name: "exclamationmark.triangle.fill"; size: 13; color: card.orange }
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text { text: "Your spoken text leaves your machine"; font.pixelSize: 12; font.weight: Font.DemiBold; color: card.primary }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "ElevenLabs receives every line Vello speaks and retains it per their privacy policy. For private speech, switch back to Kiv \u2014 Piper voices run entirely on this computer."
                    font.pixelSize: 11
                    color: card.secondary
                }
            }
        }
    }
    Column {
        visible: card.block === "cloud"
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            spacing: 8
            VoiceLabel {}
            Picker {
                objectName: "kiv.settings.voice.cloudVoice"
                visible: card.voices ? card.voices.cloudVoices.length > 0 : false
                entries: card.voices ? card.voices.cloudVoices : []
                stored: cloudVoice.value
                onActivated: index => {
                    if (card.pick(cloudVoice, entries[index].id) && card.voices)
                        card.voices.applyGlobalVoice()
                }
            }
            Text {
                objectName: "kiv.settings.voice.cloudStatus"
                visible: card.voices ? card.voices.cloudVoices.length === 0 : false
                readonly property bool failed: card.voices ? !card.voices.cloudLoading && card.voices.cloudError !== "" : false
                textFormat: Text.PlainText
                text: !card.voices ? "" : card.voices.cloudLoading ? "Loading voices\u2026"
                    : card.voices.cloudError === "" ? "Paste an ElevenLabs key in Models → Cloud API Keys to load voices." : card.voices.cloudError
                font.pixelSize: 11
                color: failed ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, card.orange) : card.secondary
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "kiv.settings.voice.reloadCloud"
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                background: Item {}
                ToolTip.text: "Refresh voices from ElevenLabs"
                ToolTip.visible: hovered
                onClicked: if (card.voices) card.voices.reloadCloudVoices()
                contentItem: SymbolIcon { name: "arrow.clockwise"; size: 11; color: card.secondary }
            }
        }
        Text {
            objectName: "kiv.settings.voice.plan"
            visible: card.voices ? card.voices.plan !== "" : false
            text: card.voices ? card.voices.plan : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.family: "monospace"
            color: card.secondary
        }
    }

    CardDivider {}

    // 4. The override.
    Column {
        width: parent.width
        spacing: 4
        LabelledSwitch {
            objectName: "kiv.settings.voice.useGlobal"
            text: "Use this voice for all agents (override per-agent voice)"
            checked: useGlobal.value === true
            onToggled: {
                useGlobal.value = checked
                if (card.voices)
                    card.voices.applyGlobalVoice()
            }
        }
        Caption { text: "When off, each agent uses its own voice configured in Settings \u2192 Agents." }
    }

    CardDivider {}

    LabelledSwitch {
        objectName: "kiv.settings.voice.autoListen"
        text: "Auto-listen after response"
        checked: autoListen.value === true
        onToggled: autoListen.value = checked
    }

    RowLayout {
        width: parent.width
        spacing: 8
        Text { text: "Silence threshold:"; font.pixelSize: 12; color: card.primary }
        Slider {
            objectName: "kiv.settings.voice.silence"
            Layout.fillWidth: true
            from: 0.1
            to: 2.0
            stepSize: 0.1
            value: silence.value
            onMoved: silence.value = Math.round(value * 10) / 10
        }
        Text {
            objectName: "kiv.settings.voice.silenceText"
            Layout.preferredWidth: 35
            text: card.voices ? card.voices.silenceText(silence.value) : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.family: "monospace"
            color: card.secondary
        }
    }

    CardDivider {}

    Column {
        width: parent.width
        spacing: 4
        LabelledSwitch {
            objectName: "kiv.settings.voice.keepAudio"
            text: "Keep audio active when in background"
            checked: keepAudio.value === true
            onToggled: keepAudio.value = checked
        }
        Caption { text: "TTS and mic stay live when another app is focused. May cause audio hangs if you hot-plug USB devices while backgrounded." }
    }
}
