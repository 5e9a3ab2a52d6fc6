import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The iMessage bridge's switch and allowed senders (stored when the field is
// submitted), its guided setup where this home has a Messages database, and
// the other chat services' settings, each stored as it is typed.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property var messaging: model ? model.messaging : null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color accentInk: ThemeKit.inkOn(accent)
    // Read each time the section is built.
    readonly property bool databaseAvailable: messaging ? messaging.databaseAvailable() : false

    spacing: 10

    Pref { id: bridgeEnabled; key: "kiv.imessage.bridge.enabled"; defaultValue: false }

    component Disclosure: Column {
        id: disclosure
        property string key
        property string title
        property string symbol
        property bool expanded: false
        default property alias content: body.data
        width: parent ? parent.width : 0
        spacing: 8

        ItemDelegate {
            objectName: "kiv.settings.messaging." + disclosure.key + ".header"
            width: parent.width
            padding: 0
            background: Item {}
            onClicked: disclosure.expanded = !disclosure.expanded
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { name: disclosure.symbol; size: 12; color: card.secondary; Layout.preferredWidth: 16 }
                GradientText { text: disclosure.title; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary; Layout.fillWidth: true }
                SymbolIcon { name: disclosure.expanded ? "chevron.down" : "chevron.right"; size: 10; color: card.secondary }
            }
        }
        Column {
            id: body
            objectName: "kiv.settings.messaging." + disclosure.key + ".body"
            visible: disclosure.expanded
            width: parent.width
            leftPadding: 24
            spacing: 8
        }
    }

    // A label in a 90-point column, then the field, stored at every edit;
    // a refused or failed save says why under the row.
    component ChannelRow: Column {
        id: row
        property string label
        property string name
        property bool secure: false
        property string status: ""
        width: parent ? parent.width - parent.leftPadding : 0
        spacing: 2

        RowLayout {
            width: parent.width
            spacing: 6
            Text { textFormat: Text.PlainText; text: row.label + ":"; font.pixelSize: 11; color: card.primary[0]; Layout.preferredWidth: 90 }
            PlainTextField {
                objectName: "kiv.settings.messaging." + row.name
                Layout.fillWidth: true
                echoMode: row.secure ? TextInput.Password : TextInput.Normal
                hint: row.label.toLowerCase()
                placeholderTextColor: card.secondary
                font.pixelSize: 11
                font.family: "monospace"
                color: card.primary[0]
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
                Component.onCompleted: text = card.messaging ? card.messaging.field(row.name) : ""
                onTextEdited: row.status = card.messaging ? card.messaging.setField(row.name, text) : ""
            }
        }
        Text {
            objectName: "kiv.settings.messaging." + row.name + ".status"
            visible: row.status !== ""
            text: row.status
            textFormat: Text.PlainText
            leftPadding: 96
            font.pixelSize: 10
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#e5534b")
        }
    }

    Disclosure {
        key: "imessage"; title: "iMessage"; symbol: "message.fill"; expanded: true

        Text {
            objectName: "kiv.settings.messaging.unavailable"
            visible: !card.databaseAvailable
            width: parent.width - parent.leftPadding
            wrapMode: Text.WordWrap
            text: "iMessage needs Apple's Messages app \u2014 not available on this system."
            font.pixelSize: 11
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
        }
        Button {
            objectName: "kiv.settings.messaging.setup"
            visible: card.databaseAvailable && bridgeEnabled.value !== true
            width: parent.width - parent.leftPadding
            onClicked: if (card.messaging) card.messaging.openWizard()
            background: Rectangle { radius: 6; color: card.accent; opacity: 0.85 }
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { name: "wand.and.stars"; size: 12; color: card.accentInk }
                Text { text: "Set up iMessage"; color: card.accentInk; font.pixelSize: 12; font.weight: Font.Medium; Layout.fillWidth: true }
                Text { text: "30 seconds"; color: card.accentInk; font.pixelSize: 10 }
            }
        }
        CardDivider { visible: card.databaseAvailable && bridgeEnabled.value !== true; width: parent.width - parent.leftPadding }
        // The bridge cannot run without the Messages app, so its switch is
        // not offered where the line above says it is missing, unless it is
        // on and the person may want it off.
        RowLayout {
            visible: card.databaseAvailable || bridgeEnabled.value === true
            width: parent.width - parent.leftPadding
            Text { text: "Enable iMessage bridge"; font.pixelSize: 12; color: card.primary[0]; Layout.fillWidth: true }
            PlainSwitch {
                id: bridgeSwitch
                objectName: "kiv.settings.messaging.bridge"
                checked: bridgeEnabled.value === true
                onToggled: {
                    bridgeEnabled.value = checked
                    checked = Qt.binding(() => bridgeEnabled.value === true)
                }
            }
        }
        Text {
            visible: card.databaseAvailable
            width: parent.width - parent.leftPadding
            wrapMode: Text.WordWrap
            text: "Texting Kiv through Apple's Messages needs the Messages app, which this system does not have: the bridge stays idle here."
            font.pixelSize: 10
            color: card.secondary
        }
        // The senders are the bridge's: offered where its switch is.
        Column {
            objectName: "kiv.settings.messaging.senders"
            visible: card.databaseAvailable || bridgeEnabled.value === true
            width: parent.width - parent.leftPadding
            spacing: 4
            Text { text: "Allowed senders (comma-separated)"; font.pixelSize: 11; color: card.primary[0] }
            TextField {
                id: allowlist
                objectName: "kiv.settings.messaging.allowlist"
                width: parent.width
                placeholderText: "+15551234567, you@example.com"
                placeholderTextColor: card.secondary
                font.pixelSize: 11
                font.family: "monospace"
                color: card.primary[0]
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
                Component.onCompleted: text = card.messaging ? card.messaging.allowlistText : ""
                onAccepted: if (card.messaging && card.section) card.section.status = card.messaging.submitAllowlist(text)
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Bridge ONLY responds to handles in this list. Empty = bridge does nothing. Use the phone numbers and addresses you message from."
                font.pixelSize: 10
                color: card.secondary
            }
            Text {
                objectName: "kiv.settings.messaging.allowlistNote"
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Only these senders can message Kiv."
                font.pixelSize: 10
                color: card.secondary
            }
        }
    }

    Connections {
        target: card.messaging
        function onAllowlistReloaded() { allowlist.text = card.messaging.allowlistText }
    }

    CardDivider {}
    Disclosure {
        key: "telegram"; title: "Telegram"; symbol: "paperplane.fill"

        RowLayout {
            width: parent.width - parent.leftPadding
            Text { text: "Enable Telegram"; font.pixelSize: 12; color: card.primary[0]; Layout.fillWidth: true }
            PlainSwitch {
                objectName: "kiv.settings.messaging.telegram.enabled"
                checked: card.messaging ? card.messaging.telegramEnabled : false
                onToggled: {
                    if (card.section)
                        card.section.status = card.messaging.setTelegramEnabled(checked)
                    checked = Qt.binding(() => card.messaging ? card.messaging.telegramEnabled : false)
                }
            }
        }
        Column {
            visible: card.messaging ? card.messaging.telegramEnabled : false
            width: parent.width - parent.leftPadding
            spacing: 8
            ChannelRow { label: "Bot Token"; name: "telegram.botToken"; secure: true }
            ChannelRow { label: "Chat ID"; name: "telegram.chatID" }
        }
    }
    CardDivider {}
    Disclosure {
        key: "discord"; title: "Discord"; symbol: "bubble.left.and.bubble.right.fill"
        ChannelRow { label: "Bot Token"; name: "discord.botToken"; secure: true }
        ChannelRow { label: "Channel ID"; name: "discord.channelID" }
    }
    CardDivider {}
    Disclosure {
        key: "slack"; title: "Slack"; symbol: "number"
        ChannelRow { label: "Bot Token"; name: "slack.botToken"; secure: true }
        ChannelRow { label: "Channel ID"; name: "slack.channelID" }
    }
    CardDivider {}
    Disclosure {
        key: "whatsapp"; title: "WhatsApp"; symbol: "phone.fill"
        ChannelRow { label: "Access Token"; name: "whatsapp.accessToken"; secure: true }
        ChannelRow { label: "Phone # ID"; name: "whatsapp.phoneNumberID" }
        ChannelRow { label: "Verify Token"; name: "whatsapp.verifyToken"; secure: true }
    }
    CardDivider {}
    Disclosure {
        key: "signal"; title: "Signal"; symbol: "lock.shield.fill"
        Text { text: "Requires signal-cli REST API"; font.pixelSize: 10; color: card.secondary }
        ChannelRow { label: "Phone #"; name: "signal.phoneNumber" }
        ChannelRow { label: "API URL"; name: "signal.apiURL" }
    }
    CardDivider {}
    RowLayout {
        width: parent.width
        spacing: 8
        SymbolIcon { name: "envelope.fill"; size: 12; color: card.secondary; Layout.preferredWidth: 16 }
        GradientText { text: "Email"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary; Layout.fillWidth: true }
        Text { text: "not available on this system"; font.pixelSize: 10; color: card.secondary }
    }

    IMessageSetupSheet {
        wizard: card.messaging ? card.messaging.wizard : null
    }
}
