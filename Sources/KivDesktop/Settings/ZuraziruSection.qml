import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Which coding tool takes Zuraziru turns, whether every chat turn goes to
// it, where each tool's executable is (a path saved 300 ms after the last
// edit, or the login shell's lookup), and the guided Claude Code setup.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property var zuraziru: model ? model.zuraziru : null
    readonly property var agents: zuraziru ? zuraziru.agents : []
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string mode: theme ? theme.mode : "glass"

    spacing: 14

    Pref { id: defaultAgent; key: "ai.qavo.kiv.zuraziru.defaultAgent"; defaultValue: "claudeCode" }
    Pref { id: bolt; key: "kiv.zuraziru.bolt"; defaultValue: false }

    Column {
        width: parent.width
        spacing: 4
        RowLayout {
            spacing: 6
            SymbolIcon { name: "bolt.horizontal"; size: 12; color: card.primary[0] }
            GradientText { text: "Zuraziru bridge"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Zuraziru, the coding agent, hands its turns (from the chat, the phone and the tools) to a terminal coder running on this computer. Pick which CLI handles new turns; override the binary path if the brain process can't find it on PATH."
            font.pixelSize: 10
            color: card.secondary
        }
    }

    Button {
        id: setupButton
        objectName: "kiv.settings.zuraziru.setup"
        leftPadding: 10
        rightPadding: 10
        topPadding: 4
        bottomPadding: 4
        onClicked: sheet.open()
        background: Rectangle { id: setupFill; radius: 5; color: "#0a84ff" }
        contentItem: RowLayout {
            spacing: 5
            SymbolIcon { name: "wand.and.stars"; size: 11; color: ThemeKit.inkOn(setupFill.color) }
            Text { text: "Set up Claude Code (guided)"; font.pixelSize: 11; font.weight: Font.Medium; color: ThemeKit.inkOn(setupFill.color) }
        }
    }

    CardDivider {}

    RowLayout {
        width: parent.width
        spacing: 8
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 2
            GradientText { text: "Route every chat turn through Zuraziru"; font.pixelSize: 12; colors: card.primary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Bolt-on means a direct line to your CLI for every message — no local-model fallback for conversational turns. Off: only creation / coding intents dispatch."
                font.pixelSize: 10
                color: card.secondary
            }
        }
        PlainSwitch {
            objectName: "kiv.settings.zuraziru.bolt"
            Layout.alignment: Qt.AlignTop
            checked: bolt.value === true
            onToggled: bolt.value = checked
        }
    }

    CardDivider {}

    RowLayout {
        width: parent.width
        spacing: 8
        GradientText { text: "Default agent"; font.pixelSize: 12; colors: card.primary }
        Item { Layout.fillWidth: true }
        PlainComboBox {
            id: picker
            objectName: "kiv.settings.zuraziru.defaultAgent"
            Layout.preferredWidth: 220
            Layout.maximumWidth: 220
            model: card.agents
            textRole: "display"
            valueRole: "id"
            // A stored id outside the four selects none.
            currentIndex: {
                for (let i = 0; i < card.agents.length; ++i)
                    if (card.agents[i].id === defaultAgent.value)
                        return i
                return -1
            }
            displayText: currentIndex < 0 ? "" : currentText
            onActivated: index => defaultAgent.value = card.agents[index].id
        }
    }

    CardDivider {}

    Column {
        width: parent.width
        spacing: 10
        Text {
            text: "BINARY PATHS"
            font.pixelSize: 9
            font.bold: true
            font.family: "monospace"
            font.letterSpacing: 1
            color: card.secondary
        }
        Repeater {
            model: card.agents
            delegate: Column {
                id: rowView
                required property var modelData
                readonly property QtObject row: card.zuraziru ? card.zuraziru.makeRow(modelData.id, rowView) : null
                objectName: "kiv.settings.zuraziru.row." + modelData.id
                width: parent.width
                spacing: 4

                Component.onCompleted: if (row) { row.appear(); path.text = row.overrideText }

                RowLayout {
                    width: parent.width
                    spacing: 8
                    Rectangle {
                        objectName: "kiv.settings.zuraziru.row." + rowView.modelData.id + ".dot"
                        width: 8
                        height: 8
                        radius: 4
                        color: rowView.row && rowView.row.found ? "#34c759" : Qt.rgba(1, 0.584, 0, 0.55)
                    }
                    Text {
                        Layout.preferredWidth: 100
                        text: rowView.modelData.display
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: card.primary[0]
                        elide: Text.ElideRight
                    }
                    PlainTextField {
                        id: path
                        objectName: "kiv.settings.zuraziru.row." + rowView.modelData.id + ".path"
                        Layout.fillWidth: true
                        hint: rowView.row ? rowView.row.placeholder : ""
                        placeholderTextColor: card.secondary
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: card.primary[0]
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
                        onTextEdited: if (rowView.row) rowView.row.edit(text)
                    }
                }
                Text {
                    objectName: "kiv.settings.zuraziru.row." + rowView.modelData.id + ".detail"
                    x: 16
                    width: parent.width - 16
                    text: rowView.row ? rowView.row.detail : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.family: "monospace"
                    color: card.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
        }
    }

    Text {
        topPadding: 4
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Trademarks belong to their respective owners. Kiv orchestrates these CLIs locally on your machine; not affiliated with Anthropic, OpenAI, or Google."
        font.pixelSize: 10
        color: card.secondary
    }

    ThemedSheet {
        id: sheet
        objectName: "kiv.settings.zuraziru.sheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: 480
        height: 440
        padding: 0
        sheetTheme: card.theme

        contentItem: Column {
            Item {
                width: parent.width
                height: 52
                GradientText {
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    text: "Set up Claude Code"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    colors: card.primary
                }
                Button {
                    objectName: "kiv.settings.zuraziru.sheet.close"
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                    text: "Close"
                    onClicked: sheet.close()
                }
            }
            Rectangle { width: parent.width; height: 1; color: card.secondary; opacity: 0.3 }
            Flickable {
                width: parent.width
                height: 440 - 53
                contentHeight: setupLoader.height + 40
                clip: true
                Loader {
                    id: setupLoader
                    x: 20
                    y: 20
                    width: parent.width - 40
                    // A fresh setup each time the sheet opens; closing drops it, which stops its watcher.
                    active: sheet.visible
                    sourceComponent: ClaudeCodeSetupView {
                        factory: card.zuraziru
                        onComplete: sheet.close()
                    }
                }
            }
        }
    }
}
