import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The self-hosted relays: each row's default-include switch, label and
// removal, and the row that adds one after checking its URL. Every change
// is stored at once as the whole list.
SettingsCard {
    id: card
    property var pageModel
    // Made with this card and gone with it.
    property var editor: null
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    objectName: "kiv.settings.mesh.relays"
    spacing: 10
    Component.onCompleted: editor = pageModel ? pageModel.sectionModel("meshRelays", card) : null
    onVisibleChanged: if (visible && editor) editor.reload()

    Column {
        width: parent.width
        spacing: 2
        GradientText { text: "Self-hosted relays"; font.pixelSize: 13; font.weight: Font.Medium; colors: card.primary }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Add relay endpoints you operate or trust. When you mint an invite you'll choose which of these to share \u2014 a personal relay can stay personal, a public one can ship in everyone's invite."
            font.pixelSize: 11
            color: card.secondary
        }
    }

    Rectangle {
        objectName: "kiv.settings.mesh.relays.empty"
        visible: !card.editor || card.editor.entries.length === 0
        width: parent.width
        implicitHeight: emptyRow.implicitHeight + 16
        radius: 4
        color: SettingsTint.fieldFill(card.mode)
        RowLayout {
            id: emptyRow
            x: 8
            y: 8
            width: parent.width - 16
            spacing: 8
            SymbolIcon { name: "antenna.radiowaves.left.and.right.slash"; size: 12; color: card.secondary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "No relays configured. Peers will only reach this computer on LAN or Tailscale."
                font.pixelSize: 11
                color: card.secondary
            }
        }
    }

    Repeater {
        model: card.editor ? card.editor.entries : []
        delegate: RowLayout {
            id: row
            required property var modelData
            required property int index
            objectName: "kiv.settings.mesh.relays.row." + index
            width: parent ? parent.width : 0
            spacing: 8
            PlainSwitch {
                objectName: row.objectName + ".include"
                scale: 0.7
                checked: row.modelData.enabledByDefault
                ToolTip.visible: hovered
                ToolTip.text: "Default-include this relay in new invites."
                onToggled: card.editor.setEnabledByDefault(row.modelData.id, checked)
            }
            Column {
                Layout.fillWidth: true
                spacing: 1
                TextField {
                    objectName: row.objectName + ".label"
                    width: parent.width
                    text: row.modelData.label
                    placeholderText: "Label"
                    placeholderTextColor: card.secondary
                    font.pixelSize: 12
                    color: card.primary[0]
                    leftPadding: 0
                    topPadding: 2
                    bottomPadding: 2
                    background: null
                    onTextEdited: card.editor.setLabel(row.modelData.id, text)
                }
                Text {
                    objectName: row.objectName + ".url"
                    width: parent.width
                    text: row.modelData.url
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: card.secondary
                }
            }
            ToolButton {
                objectName: row.objectName + ".remove"
                ToolTip.visible: hovered
                ToolTip.text: "Remove this relay"
                contentItem: SymbolIcon { name: "trash"; size: 12; color: Qt.rgba(1, 0.27, 0.23, 0.7) }
                background: null
                onClicked: card.editor.remove(row.modelData.id)
            }
        }
    }

    CardDivider { opacity: 0.3 }

    RowLayout {
        width: parent.width
        spacing: 8
        TextField {
            id: newLabel
            objectName: "kiv.settings.mesh.relays.newLabel"
            Layout.preferredWidth: 160
            Layout.maximumWidth: 160
            placeholderText: "Label (e.g. \u201cHome Pi\u201d)"
            placeholderTextColor: card.secondary
            font.pixelSize: 11
            color: card.primary[0]
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
        }
        TextField {
            id: newURL
            objectName: "kiv.settings.mesh.relays.newURL"
            Layout.fillWidth: true
            placeholderText: "wss://relay.example.com:9443/v1/ws"
            placeholderTextColor: card.secondary
            font.pixelSize: 11
            font.family: "monospace"
            color: card.primary[0]
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.mode) }
        }
        Button {
            objectName: "kiv.settings.mesh.relays.add"
            enabled: newURL.text.length > 0
            contentItem: RowLayout {
                spacing: 4
                SymbolIcon { name: "plus"; size: 10; color: card.primary[0] }
                Text { text: "Add"; font.pixelSize: 11; color: card.primary[0] }
            }
            background: Rectangle { radius: 4; color: "transparent"; border.width: 1; border.color: SettingsTint.stroke(card.mode) }
            onClicked: {
                if (card.editor && card.editor.add(newURL.text, newLabel.text)) {
                    newURL.text = ""
                    newLabel.text = ""
                }
            }
        }
    }

    Text {
        objectName: "kiv.settings.mesh.relays.validation"
        visible: card.editor ? card.editor.validationMessage !== "" : false
        width: parent.width
        wrapMode: Text.WordWrap
        text: card.editor ? card.editor.validationMessage : ""
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange")
    }
}
