import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The invite another machine pastes or scans to add this one: its lifetime
// and relays, the mint button, and the minted invite as a QR code and text
// with its countdown and a copy button.
SettingsCard {
    id: card
    property var pageModel
    // Made with this card and gone with it.
    property var share: null
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color faint: SettingsTint.fieldFill(mode)
    readonly property color accent: "#0a84ff"

    objectName: "kiv.settings.mesh.invite"
    spacing: 12
    Component.onCompleted: share = pageModel ? pageModel.sectionModel("meshInvite", card) : null

    Binding {
        when: card.share !== null
        target: card.share
        property: "shown"
        value: card.visible
    }

    function toneColor(tone) {
        return tone === "red" ? "red" : tone === "orange" ? "orange" : card.secondary
    }

    Column {
        width: parent.width
        spacing: 2
        GradientText { text: "Share your invite"; font.pixelSize: 13; font.weight: Font.Medium; colors: card.primary }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Mint a one-shot invite the other peer can paste into their Kiv to add you. Each mint rotates the nonce \u2014 re-share if the previous one expired or leaked."
            font.pixelSize: 11
            color: card.secondary
        }
    }

    Column {
        width: parent.width
        spacing: 4
        RowLayout {
            width: parent.width
            spacing: 0
            RowLayout {
                Layout.preferredWidth: 110
                spacing: 4
                SymbolIcon { name: "hourglass"; size: 11; color: card.primary[0] }
                Text { text: "Expires in"; font.pixelSize: 11; color: card.primary[0] }
            }
            Row {
                objectName: "kiv.settings.mesh.invite.expiry"
                Layout.maximumWidth: 360
                spacing: 0
                Repeater {
                    model: card.share ? card.share.expiryLabels : []
                    delegate: Button {
                        id: segment
                        required property string modelData
                        required property int index
                        readonly property bool chosen: card.share && card.share.expiryIndex === index
                        objectName: "kiv.settings.mesh.invite.expiry." + modelData
                        width: 56
                        checkable: true
                        checked: chosen
                        contentItem: Text {
                            text: segment.modelData
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 11
                            color: segment.chosen ? ThemeKit.inkOn(card.accent) : card.primary[0]
                        }
                        background: Rectangle {
                            radius: 4
                            color: segment.chosen ? card.accent : card.faint
                        }
                        onClicked: card.share.expiryIndex = index
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            objectName: "kiv.settings.mesh.invite.expiryWarning"
            visible: card.share ? card.share.expiryWarning !== "" : false
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.share ? card.share.expiryWarning : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
        }
    }

    RowLayout {
        objectName: "kiv.settings.mesh.invite.noRelays"
        visible: !card.share || card.share.relays.length === 0
        width: parent.width
        spacing: 8
        SymbolIcon { name: "antenna.radiowaves.left.and.right.slash"; size: 12; color: card.secondary }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "No relays configured. Invite will list LAN/Tailscale only \u2014 peers off your network won't be able to reach you."
            font.pixelSize: 11
            color: card.secondary
        }
    }

    Column {
        visible: card.share ? card.share.relays.length > 0 : false
        width: parent.width
        spacing: 6
        Text {
            text: "Include relays in this invite"
            font.pixelSize: 10
            font.family: "monospace"
            font.weight: Font.Medium
            font.letterSpacing: 1
            color: card.secondary
        }
        Repeater {
            model: card.share ? card.share.relays : []
            delegate: CheckBox {
                id: relay
                required property var modelData
                required property int index
                objectName: "kiv.settings.mesh.invite.relay." + index
                width: parent ? parent.width : 0
                // The indicator sits at the left only beside a text.
                text: modelData.label
                checked: modelData.selected
                onToggled: card.share.setRelaySelected(modelData.id, checked)
                contentItem: Column {
                    leftPadding: relay.indicator.width + 6
                    spacing: 1
                    Text { textFormat: Text.PlainText; text: relay.modelData.label; font.pixelSize: 11; font.weight: Font.Medium; color: card.primary[0] }
                    Text {
                        width: relay.width - relay.indicator.width - 12
                        text: relay.modelData.url
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: card.secondary
                    }
                }
            }
        }
    }

    Button {
        objectName: "kiv.settings.mesh.invite.mint"
        enabled: card.share ? !card.share.minting : false
        onClicked: card.share.mint()
        contentItem: RowLayout {
            spacing: 6
            BusyIndicator {
                visible: card.share ? card.share.minting : false
                running: visible
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            Text {
                objectName: "kiv.settings.mesh.invite.mint.label"
                text: card.share && card.share.minting ? "Minting\u2026" : "Mint invite"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: ThemeKit.inkOn(card.accent)
            }
        }
        background: Rectangle { radius: 6; color: card.accent; opacity: parent.enabled ? 0.9 : 0.5 }
    }

    CardDivider { visible: minted.visible; opacity: 0.3 }

    RowLayout {
        id: minted
        objectName: "kiv.settings.mesh.invite.minted"
        visible: card.share ? card.share.hasInvite : false
        width: parent.width
        spacing: 14

        Rectangle {
            objectName: "kiv.settings.mesh.invite.qr"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 160
            Layout.preferredHeight: 160
            radius: 6
            clip: true
            color: qr.source != "" ? "white" : card.faint
            Accessible.name: "Invite QR code"
            Image {
                id: qr
                anchors.fill: parent
                source: card.share ? card.share.qrSource : ""
                smooth: false
                mipmap: false
                fillMode: Image.PreserveAspectFit
            }
            SymbolIcon {
                visible: qr.source == ""
                anchors.centerIn: parent
                name: "qrcode"
                size: 40
                color: card.secondary
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Row {
                spacing: 4
                SymbolIcon {
                    name: card.share ? card.share.countdownSymbol : "hourglass"
                    size: 11
                    color: card.toneColor(card.share ? card.share.countdownTone : "")
                }
                Text {
                    objectName: "kiv.settings.mesh.invite.countdown"
                    text: card.share ? card.share.countdownText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: card.toneColor(card.share ? card.share.countdownTone : "")
                }
            }
            Text {
                objectName: "kiv.settings.mesh.invite.node"
                text: card.share ? card.share.nodeLine : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: card.secondary
            }
            Rectangle {
                width: parent.width
                implicitHeight: inviteText.implicitHeight + 16
                radius: 6
                color: card.faint
                TextEdit {
                    id: inviteText
                    objectName: "kiv.settings.mesh.invite.text"
                    x: 8
                    y: 8
                    width: parent.width - 16
                    height: Math.min(implicitHeight, fontMetrics.lineSpacing * 4)
                    clip: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    text: card.share ? card.share.inviteText : ""
                    textFormat: TextEdit.PlainText
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: card.primary[0]
                    FontMetrics { id: fontMetrics; font: inviteText.font }
                }
            }
            Button {
                objectName: "kiv.settings.mesh.invite.copy"
                onClicked: card.share.copy()
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: card.share && card.share.copied ? "checkmark" : "doc.on.doc"; size: 10; color: card.primary[0] }
                    Text {
                        objectName: "kiv.settings.mesh.invite.copy.label"
                        text: card.share && card.share.copied ? "Copied" : "Copy"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: card.primary[0]
                    }
                }
                background: Rectangle { radius: 4; color: "transparent"; border.width: 1; border.color: SettingsTint.stroke(card.mode) }
            }
        }
    }

    Text {
        objectName: "kiv.settings.mesh.invite.status"
        visible: card.share ? card.share.status !== "" : false
        width: parent.width
        wrapMode: Text.WordWrap
        text: card.share ? card.share.status : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
    }
}
