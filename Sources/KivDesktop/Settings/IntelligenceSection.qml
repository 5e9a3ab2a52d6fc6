import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Three cards: the memory switch with the memory's figures, the standing
// instructions every chat turn carries, and the stored chats with their
// export and clearing.
Column {
    id: body
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var intelligence: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property var config: model ? model.config : null
    readonly property var presets: [
        { title: "Concise", text: "Be direct and concise. Prefer bullets. No fluff." },
        { title: "Coder", text: "You are an expert programmer. Write clean, well-documented code." },
        { title: "Creative", text: "You are imaginative and playful. Explore unconventional ideas." },
        { title: "Vello", text: "You are Vello, a thoughtful companion. Balance warmth with directness." }
    ]

    objectName: "kiv.settings.intelligence"
    width: parent ? parent.width : 0
    spacing: 12
    Component.onCompleted: intelligence = model ? model.sectionModel("intelligence", body) : null

    Pref { id: promptEnabled; key: "ai.qavo.kiv.intelligence.systemPromptEnabled"; defaultValue: false }
    Pref { id: prompt; key: "ai.qavo.kiv.intelligence.systemPrompt"; defaultValue: "" }

    component Header: RowLayout {
        property string label
        property string symbol
        width: parent ? parent.width : 0
        spacing: 6
        SymbolIcon { name: parent.symbol; size: 12; color: body.primary }
        Text {
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: body.primary
        }
        Item { Layout.fillWidth: true }
    }

    // The bordered, small button of the cards.
    component CardButton: Button {
        font.pixelSize: 11
        font.weight: Font.Medium
        topPadding: 4
        bottomPadding: 4
        leftPadding: 10
        rightPadding: 10
        opacity: enabled ? 1 : 0.5
        background: Rectangle {
            radius: 5
            color: parent.down ? SettingsTint.stroke(body.mode) : SettingsTint.fieldFill(body.mode)
            border.width: 1
            border.color: SettingsTint.stroke(body.mode)
        }
    }

    component Tile: Rectangle {
        property string value
        property string caption
        Layout.fillWidth: true
        implicitHeight: tileColumn.implicitHeight + 12
        radius: 6
        color: SettingsTint.fieldFill(body.mode)
        Column {
            id: tileColumn
            anchors.centerIn: parent
            spacing: 2
            Text {
                objectName: parent.parent.objectName + ".value"
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.parent.value
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.bold: true
                font.family: "monospace"
                color: body.primary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: parent.parent.caption
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: body.secondary
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.intelligence.memory"
        Header {
            label: "Memory (ZuZ)"
            symbol: "brain.head.profile"
            PlainSwitch {
                id: memorySwitch
                objectName: "kiv.settings.intelligence.memoryEnabled"
                Accessible.name: "Memory enabled"
                scale: 0.8
                checked: body.config ? body.config.memoryEnabled : false
                onToggled: {
                    if (!body.config)
                        return
                    body.config.setMemoryEnabled(checked)
                    if (checked && body.intelligence)
                        body.intelligence.refresh()
                }
            }
        }
        RowLayout {
            visible: memorySwitch.checked
            width: parent.width
            spacing: 16
            Tile {
                objectName: "kiv.settings.intelligence.scrolls"
                value: body.intelligence ? String(body.intelligence.scrolls) : "0"
                caption: "Scrolls"
            }
            Tile {
                objectName: "kiv.settings.intelligence.categories"
                value: body.intelligence ? String(body.intelligence.categories) : "0"
                caption: "Categories"
            }
        }
    }

    SettingsCard {
        objectName: "kiv.settings.intelligence.systemPrompt"
        Header {
            label: "System Prompt"
            symbol: "text.bubble.fill"
            PlainSwitch {
                objectName: "kiv.settings.intelligence.systemPromptEnabled"
                Accessible.name: "System prompt enabled"
                scale: 0.8
                checked: promptEnabled.value === true
                onToggled: promptEnabled.value = checked
            }
        }
        Rectangle {
            visible: promptEnabled.value === true
            width: parent.width
            implicitHeight: Math.max(80, Math.min(160, editor.implicitHeight))
            radius: 6
            color: SettingsTint.fieldFill(body.mode)
            border.width: 1
            border.color: SettingsTint.stroke(body.mode)
            ScrollView {
                anchors.fill: parent
                TextArea {
                    id: editor
                    objectName: "kiv.settings.intelligence.prompt"
                    text: String(prompt.value)
                    textFormat: TextEdit.PlainText
                    padding: 8
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: body.primary
                    background: Item {}
                    onTextChanged: if (text !== String(prompt.value)) prompt.value = text
                }
            }
            Text {
                objectName: "kiv.settings.intelligence.placeholder"
                visible: editor.text === ""
                x: 12
                y: 12
                text: "Enter a system prompt..."
                font.pixelSize: 11
                font.family: "monospace"
                color: body.secondary
                enabled: false
            }
        }
        Row {
            visible: promptEnabled.value === true
            spacing: 6
            Repeater {
                model: body.presets
                CardButton {
                    required property var modelData
                    objectName: "kiv.settings.intelligence.preset." + modelData.title
                    font.pixelSize: 10
                    topPadding: 2
                    bottomPadding: 2
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: prompt.value = modelData.text
                    contentItem: Text { textFormat: Text.PlainText; text: parent.modelData.title; font: parent.font; color: body.primary }
                }
            }
        }
    }

    SettingsCard {
        id: conversations
        objectName: "kiv.settings.intelligence.conversations"
        Header {
            label: "Conversations"
            symbol: "bubble.left.and.text.bubble.right.fill"
        }
        RowLayout {
            width: parent.width
            spacing: 12
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "kiv.settings.intelligence.summary"
                    text: body.intelligence ? body.intelligence.summary : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: body.primary
                }
                Text {
                    objectName: "kiv.settings.intelligence.storageSize"
                    text: body.intelligence ? body.intelligence.storageSize : "calculating..."
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: body.secondary
                }
            }
            CardButton {
                objectName: "kiv.settings.intelligence.export"
                enabled: body.intelligence ? !body.intelligence.busy : false
                onClicked: if (body.intelligence) body.intelligence.chooseExportFile(body.Window.window)
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: "square.and.arrow.up"; size: 11; color: body.primary }
                    Text { text: "Export"; font: parent.parent.font; color: body.primary }
                }
            }
            CardButton {
                objectName: "kiv.settings.intelligence.clearAll"
                enabled: body.intelligence ? !body.intelligence.busy : false
                onClicked: confirm.open()
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: "trash"; size: 11; color: Qt.rgba(1, 0.23, 0.19, 0.7) }
                    Text { text: "Clear All"; font: parent.parent.font; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.23, 0.19, 0.7)) }
                }
            }
        }
        Text {
            objectName: "kiv.settings.intelligence.status"
            visible: text !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: body.intelligence ? body.intelligence.status : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e5534b")
        }

        Dialog {
            id: confirm
            objectName: "kiv.settings.intelligence.confirm"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(360, parent ? parent.width - 40 : 360)
            modal: true
            padding: 16
            title: body.intelligence ? body.intelligence.clearTitle : ""
            background: Rectangle {
                radius: 10
                color: body.mode === "white" ? "#f6f6f8" : "#2a2a2e"
                border.width: 0.5
                border.color: SettingsTint.stroke(body.mode)
            }
            header: Text {
                text: confirm.title
                textFormat: Text.PlainText
                padding: 16
                bottomPadding: 0
                font.pixelSize: 13
                font.bold: true
                color: body.primary
            }
            Text {
                objectName: "kiv.settings.intelligence.confirmMessage"
                width: confirm.availableWidth
                wrapMode: Text.WordWrap
                text: body.intelligence ? body.intelligence.clearMessage : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: body.primary
            }
            footer: DialogButtonBox {
                background: Item {}
                CardButton {
                    objectName: "kiv.settings.intelligence.cancel"
                    contentItem: Text { text: "Cancel"; font: parent.font; color: body.primary; horizontalAlignment: Text.AlignHCenter }
                    DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                }
                CardButton {
                    objectName: "kiv.settings.intelligence.clear"
                    contentItem: Text { text: "Clear"; font: parent.font; color: "#ff453a"; horizontalAlignment: Text.AlignHCenter }
                    DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                    onClicked: {
                        confirm.close()
                        if (body.intelligence)
                            body.intelligence.clearAll()
                    }
                }
            }
        }
    }
}
