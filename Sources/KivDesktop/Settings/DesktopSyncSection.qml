import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// This machine's role in settings sync: the primary shows its token for the
// other machines to copy; a follower keeps the primary's token and address.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var sync: null
    property bool reveal: false
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"
    readonly property bool isPrimary: sync ? sync.primary : false

    objectName: "kiv.settings.desktopSync"
    spacing: 12
    Component.onCompleted: sync = model ? model.sectionModel("desktopSync", card) : null

    component RevealButton: ToolButton {
        id: revealButton
        implicitWidth: 20
        implicitHeight: 20
        padding: 0
        background: Item {}
        PlainToolTip {
            visible: revealButton.hovered
            text: card.reveal ? "Hide" : "Reveal"
        }
        onClicked: card.reveal = !card.reveal
        contentItem: SymbolIcon { name: card.reveal ? "eye.slash" : "eye"; size: 12; color: card.secondary }
    }

    component Field: TextField {
        Layout.fillWidth: true
        placeholderTextColor: card.secondary
        font.pixelSize: 11
        font.family: "monospace"
        color: card.primary
        leftPadding: 8
        rightPadding: 8
        topPadding: 4
        bottomPadding: 4
        background: Rectangle { radius: 4; color: Qt.rgba(card.primary.r, card.primary.g, card.primary.b, 0.06) }
    }

    RowLayout {
        width: parent.width
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Primary Node"; font.pixelSize: 12; font.weight: Font.Medium; color: card.primary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Designate this machine as the source of truth for settings sync. Other Kiv Desktop instances on your network will pull from this machine."
                font.pixelSize: 10
                color: card.secondary
            }
        }
        PlainSwitch {
            objectName: "kiv.settings.desktopSync.primary"
            checked: card.isPrimary
            onToggled: if (card.sync) card.sync.setPrimary(checked)
        }
    }

    // The primary's token, for the other machines.
    Column {
        visible: card.isPrimary
        width: parent.width
        spacing: 6
        RowLayout {
            width: parent.width
            spacing: 6
            Text { text: "Sync Token:"; font.pixelSize: 11; color: card.secondary }
            TextEdit {
                objectName: "kiv.settings.desktopSync.serverToken"
                readonly property string token: card.sync ? card.sync.serverToken : ""
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: card.reveal
                text: token === "" ? "(no token set)" : card.reveal ? token : "\u2022".repeat(token.length)
                textFormat: TextEdit.PlainText
                font.pixelSize: 10
                font.family: card.reveal && token !== "" ? "monospace" : ""
                color: Qt.rgba(card.primary.r, card.primary.g, card.primary.b, 0.7)
                wrapMode: TextEdit.NoWrap
                clip: true
            }
            RevealButton { objectName: "kiv.settings.desktopSync.reveal" }
            ToolButton {
                id: copyButton
                objectName: "kiv.settings.desktopSync.copy"
                readonly property bool hasToken: card.sync ? card.sync.serverToken !== "" : false
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
                enabled: hasToken
                background: Item {}
                PlainToolTip {
                    visible: copyButton.hovered
                    text: copyButton.hasToken ? "Copy token" : "No token yet \u2014 toggle Primary Node off + on to mint"
                }
                onClicked: card.sync.copyToken()
                contentItem: SymbolIcon {
                    name: card.sync && card.sync.copied ? "checkmark" : "doc.on.doc"
                    size: 10
                    color: card.sync && card.sync.copied ? "#30d158" : card.primary
                    opacity: parent.enabled ? 1 : 0.4
                }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Give this token to your other computers so they can sync from this machine."
            font.pixelSize: 10
            color: card.secondary
        }
    }

    // A follower: where the primary is and its token.
    Column {
        visible: !card.isPrimary
        width: parent.width
        spacing: 12
        Rectangle { width: parent.width; height: 1; color: card.secondary; opacity: 0.3 }
        ColumnLayout {
            width: parent.width
            spacing: 6
            Text { text: "Primary's Sync Token:"; font.pixelSize: 11; color: card.secondary }
            RowLayout {
                Layout.fillWidth: true
                Field {
                    objectName: "kiv.settings.desktopSync.syncToken"
                    text: card.sync ? card.sync.syncToken : ""
                    echoMode: card.reveal ? TextInput.Normal : TextInput.Password
                    placeholderText: "Paste the primary node's sync token"
                    onTextEdited: card.sync.editSyncToken(text)
                }
                RevealButton {}
            }
        }
        ColumnLayout {
            width: parent.width
            spacing: 6
            Text { text: "Primary Address (optional):"; font.pixelSize: 11; color: card.secondary }
            Field {
                objectName: "kiv.settings.desktopSync.address"
                text: card.sync ? card.sync.primaryAddress : ""
                placeholderText: "http://192.168.1.10:1984"
                onTextEdited: card.sync.editPrimaryAddress(text)
            }
            Text { text: "Leave blank to find it on the local network (mDNS, through Avahi)."; font.pixelSize: 10; color: card.secondary }
        }
        Rectangle { width: parent.width; height: 1; color: card.secondary; opacity: 0.3 }
        RowLayout {
            spacing: 12
            PlainButton {
                objectName: "kiv.settings.desktopSync.syncNow"
                enabled: card.sync ? card.sync.syncToken !== "" && !card.sync.syncing : false
                text: card.sync && card.sync.syncing ? "Syncing..." : "Sync Now"
                font.pixelSize: 11
                font.weight: Font.Medium
                onClicked: card.sync.syncNow()
            }
            Text {
                objectName: "kiv.settings.desktopSync.status"
                text: card.sync ? card.sync.syncStatus : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: card.secondary
            }
        }
    }
}
