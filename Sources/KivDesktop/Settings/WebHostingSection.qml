import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The Cloudflare token the web designer binds custom domains with, masked
// unless revealed, stored trimmed a moment after the last edit, and checked
// against the provider on request.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    // Made with this body and gone with it.
    property var hosting: null
    property bool reveal: false
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color primary: theme ? theme.textPrimary[0] : "white"

    objectName: "kiv.settings.webHosting"
    spacing: 12
    Component.onCompleted: hosting = model ? model.sectionModel("webHosting", card) : null

    Text {
        text: "Cloudflare"
        font.pixelSize: 10
        font.weight: Font.Medium
        color: card.primary
    }

    RowLayout {
        width: parent.width
        spacing: 8
        Text {
            Layout.preferredWidth: 140
            text: "API token"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: card.primary
        }
        TextField {
            id: token
            objectName: "kiv.settings.webHosting.token"
            Layout.fillWidth: true
            text: card.hosting ? card.hosting.token : ""
            echoMode: card.reveal ? TextInput.Normal : TextInput.Password
            placeholderText: "paste DNS:Edit token"
            placeholderTextColor: card.secondary
            font.pixelSize: 11
            font.family: "monospace"
            color: card.primary
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
            onTextEdited: if (card.hosting) card.hosting.edit(text)
        }
        ToolButton {
            id: revealButton
            objectName: "kiv.settings.webHosting.reveal"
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
        Button {
            objectName: "kiv.settings.webHosting.verify"
            flat: true
            text: "Verify"
            font.pixelSize: 11
            enabled: card.hosting ? card.hosting.canVerify : false
            onClicked: card.hosting.verify()
            background: Item {}
            contentItem: Text { textFormat: Text.PlainText; text: parent.text; font: parent.font; color: card.secondary; opacity: parent.enabled ? 1 : 0.4 }
        }
    }

    RowLayout {
        objectName: "kiv.settings.webHosting.status"
        readonly property string state: card.hosting ? card.hosting.state : "idle"
        visible: state !== "idle"
        width: parent.width
        spacing: 6
        BusyIndicator {
            visible: parent.state === "checking"
            running: visible
            implicitWidth: 14
            implicitHeight: 14
        }
        SymbolIcon {
            visible: parent.state === "ok" || parent.state === "bad"
            Layout.alignment: Qt.AlignTop
            name: parent.state === "ok" ? "checkmark.seal.fill" : "exclamationmark.triangle.fill"
            size: 11
            color: parent.state === "ok" ? "#30d158" : "#ff9f0a"
        }
        Text {
            objectName: "kiv.settings.webHosting.statusText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: parent.state === "checking" ? "Checking token\u2026"
                : parent.state === "ok" ? "Token works \u00B7 " + card.hosting.stateText
                : card.hosting ? card.hosting.stateText : ""
            font.pixelSize: 10
            color: card.secondary
        }
    }

    Rectangle {
        width: parent.width
        implicitHeight: help.implicitHeight + 20
        radius: 6
        color: SettingsTint.fieldFill(card.mode)
        Column {
            id: help
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 4
            Text { text: "How to create one"; font.pixelSize: 10; font.weight: Font.Medium; color: card.primary }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                font.pixelSize: 10
                color: card.secondary
                textFormat: Text.PlainText
                text: (card.hosting ? card.hosting.dashboardHost : "")
                    + " \u2192 My Profile \u2192 API Tokens \u2192 Create Token. Use the \"Edit zone DNS\" template, or roll a custom token with Zone:DNS:Edit + Account:Cloudflare Pages:Edit. Scope to \"All zones from an account\" so future client domains are covered without re-tokening."
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                font.pixelSize: 10
                color: card.secondary
                text: "Kept in the key store (the desktop's Secret Service, else a private file in Kiv's data folder). Web Designer uses it at publish time to bind the custom domain and create the CNAME automatically."
            }
        }
    }
}
