import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The creator identity: the claimed handle (copy, clear after one
// question) or the claim form with its live check, the publisher key
// (shortened, copied whole) and the one status line.
ModAdminSection {
    id: section
    title: "Creator Identity"
    property color primary
    readonly property bool claimed: model && model.handle !== ""
    property bool confirmingClear: false
    trailing: [
        ModAdminPill {
            objectName: "kiv.modadmin.identity.claimedBadge"
            visible: section.claimed
            text: "CLAIMED"
            colourName: "green"
        }
    ]

    Rectangle {
        width: section.width
        height: handleArea.implicitHeight + 16
        radius: 8
        color: section.claimed ? Qt.rgba(0.2, 0.78, 0.35, 0.06) : Qt.rgba(0.56, 0.56, 0.58, 0.05)

        Column {
            id: handleArea
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 10

            // Claimed row.
            Row {
                visible: section.claimed
                spacing: 10
                width: parent.width
                Item { width: 24; height: 24; SymbolIcon { anchors.centerIn: parent; name: "at.badge.checkmark"; size: 14; bold: true; color: "#34c759" } }
                Column {
                    spacing: 2
                    width: parent.width - 24 - 2 * 70 - 30
                    Text {
                        objectName: "kiv.modadmin.claimedHandle"
                        text: section.model ? section.model.handle : ""
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: section.primary
                    }
                    Text {
                        text: "This handle stamps into every forge_publish manifest."
                        font.pixelSize: 12
                        color: section.secondary
                    }
                }
                Button {
                    objectName: "kiv.modadmin.copyHandle"
                    text: "Copy"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model && section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Copy handle"
                    onClicked: section.model.copyHandle()
                }
                Button {
                    objectName: "kiv.modadmin.clearHandle"
                    text: "Clear"
                    flat: true
                    palette.buttonText: section.primary
                    palette.windowText: section.primary
                    enabled: section.model && section.model.devMode
                    ToolTip.visible: hovered
                    ToolTip.text: "Clear the locally-claimed handle. The Ed25519 keypair stays intact."
                    onClicked: section.confirmingClear = true
                }
            }
            // Later submissions and payouts attach to the handle: clearing asks once.
            Row {
                objectName: "kiv.modadmin.clearQuestion"
                visible: section.claimed && section.confirmingClear
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Clear your claimed handle on this computer?"
                    font.pixelSize: 12
                    color: section.primary
                }
                Button {
                    objectName: "kiv.modadmin.clearCancel"
                    text: "Cancel"
                    onClicked: section.confirmingClear = false
                }
                Button {
                    objectName: "kiv.modadmin.clearConfirm"
                    text: "OK"
                    enabled: section.model && section.model.devMode
                    onClicked: {
                        section.confirmingClear = false
                        section.model.clearHandle()
                    }
                }
            }

            // Claim form.
            Column {
                visible: !section.claimed
                spacing: 10
                width: parent.width
                Text {
                    text: "Claim your @handle"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: section.primary
                }
                Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "@"
                        font.family: "monospace"
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        color: section.secondary
                    }
                    TextField {
                        id: handleField
                        objectName: "kiv.modadmin.handleField"
                        width: 220
                        placeholderText: "yourhandle"
                        font.family: "monospace"
                        font.pixelSize: 14
                        enabled: section.model && section.model.devMode
                        text: section.model ? section.model.handleDraft : ""
                        onTextEdited: section.model.handleDraft = text
                        onAccepted: {
                            section.model.claimHandle()
                            if (section.model.handle !== "")
                                focus = false
                        }
                    }
                    Button {
                        objectName: "kiv.modadmin.claim"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Claim"
                        highlighted: true
                        enabled: section.model && section.model.canClaim
                        onClicked: section.model.claimHandle()
                    }
                }
                Text {
                    objectName: "kiv.modadmin.handleHint"
                    visible: text !== ""
                    text: section.model ? section.model.handleHint : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: {
                        var colour = section.model ? section.model.handleHintColour : ""
                        return colour === "red" ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30") : colour === "green" ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#34c759") : section.secondary
                    }
                }
            }
        }
    }

    // Publisher key.
    Row {
        visible: section.model && section.model.pubkey !== ""
        x: 10
        spacing: 10
        width: section.width - 20
        Item { width: 24; height: 24; SymbolIcon { anchors.centerIn: parent; name: "key.horizontal"; size: 12; color: section.secondary } }
        Column {
            spacing: 2
            width: parent.width - 24 - 80
            Text { text: "Publisher pubkey"; font.pixelSize: 12; font.weight: Font.Medium; color: section.secondary }
            TextEdit {
                objectName: "kiv.modadmin.pubkey"
                readOnly: true
                selectByMouse: true
                text: section.model ? section.model.shortPubkey : ""
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: section.primary
            }
            Text {
                objectName: "kiv.modadmin.namespace"
                visible: section.model && section.model.creatorNamespace !== ""
                text: section.model ? "namespace · " + section.model.creatorNamespace : ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: section.secondary
            }
        }
        Button {
            objectName: "kiv.modadmin.copyPubkey"
            text: "Copy"
            flat: true
            palette.buttonText: section.primary
            palette.windowText: section.primary
            enabled: section.model && section.model.devMode
            ToolTip.visible: hovered
            ToolTip.text: "Copy full pubkey"
            onClicked: section.model.copyPubkey()
        }
    }

    Text {
        objectName: "kiv.modadmin.handleStatus"
        visible: text !== ""
        topPadding: 2
        width: section.width
        wrapMode: Text.Wrap
        text: section.model ? section.model.handleStatus : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: section.secondary
    }
}
