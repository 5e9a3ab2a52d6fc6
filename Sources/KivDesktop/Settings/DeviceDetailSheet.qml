import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// One device as its row was when picked: name, source and status, its raw
// facts by key, and the action its source allows. Every action closes the
// sheet at once; the list shows the outcome.
Popup {
    id: sheet
    property var devices: null
    readonly property var device: devices ? devices.detail : ({})
    readonly property string source: device.source || ""
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color accent: theme ? theme.dotColor : "#0a84ff"
    readonly property color accentInk: ThemeKit.inkOn(accent)

    objectName: "kiv.settings.devices.detail"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 440
    height: Math.max(380, content.implicitHeight + 40)
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    visible: devices ? devices.detailOpen : false
    onClosed: if (devices) devices.closeDetail()

    background: Rectangle {
        radius: 12
        color: sheet.theme ? sheet.theme.sheetBackground : "#202020"
        border.width: 0.5
        border.color: SettingsTint.stroke(sheet.theme ? sheet.theme.mode : "glass")
    }

    component ActionButton: Button {
        property string title
        property string symbol
        property bool destructive: false
        property bool prominent: false
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        contentItem: RowLayout {
            spacing: 5
            opacity: parent.enabled ? 1 : 0.45
            SymbolIcon { name: symbol; size: 11; color: destructive ? "#ff453a" : (prominent ? sheet.accentInk : sheet.primary[0]) }
            Text { textFormat: Text.PlainText; text: title; font.pixelSize: 11; font.weight: Font.Medium; color: destructive ? "#ff453a" : (prominent ? sheet.accentInk : sheet.primary[0]) }
        }
        background: Rectangle {
            radius: 6
            color: prominent ? sheet.accent : "transparent"
            border.width: prominent ? 0 : 1
            border.color: SettingsTint.stroke(sheet.theme ? sheet.theme.mode : "glass")
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Column {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "kiv.settings.devices.detail.name"
                    width: parent.width
                    text: sheet.device.name || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: sheet.primary[0]
                }
                Row {
                    spacing: 6
                    SourcePill { label: sheet.device.sourceLabel || ""; tint: sheet.device.color || "gray"; fill: sheet.device.pill || "transparent"; anchors.verticalCenter: parent.verticalCenter }
                    Rectangle { width: 7; height: 7; radius: 3.5; color: sheet.device.statusColor || "gray"; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: sheet.device.statusLabel || ""; font.pixelSize: 11; color: sheet.secondary }
                }
            }
            ToolButton {
                objectName: "kiv.settings.devices.detail.close"
                Layout.alignment: Qt.AlignTop
                onClicked: sheet.devices.closeDetail()
                background: Item {}
                contentItem: SymbolIcon { name: "xmark"; size: 12; color: sheet.secondary }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: SettingsTint.stroke(sheet.theme ? sheet.theme.mode : "glass") }

        Column {
            objectName: "kiv.settings.devices.detail.facts"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: sheet.device.facts || []
                delegate: Row {
                    required property var modelData
                    required property int index
                    width: parent.width
                    spacing: 8
                    Text {
                        objectName: "kiv.settings.devices.detail.fact." + index + ".key"
                        width: 90
                        text: modelData.key
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        color: sheet.secondary
                    }
                    TextEdit {
                        objectName: "kiv.settings.devices.detail.fact." + index + ".value"
                        width: parent.width - 98
                        text: modelData.value
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: sheet.primary[0]
                        // At most two lines.
                        height: Math.min(implicitHeight, 2 * fontMetrics.lineSpacing)
                        clip: true
                        FontMetrics { id: fontMetrics; font.pixelSize: 10; font.family: "monospace" }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "kiv.settings.devices.detail.unpair"
                visible: sheet.source === "paired"
                title: "Unpair"; symbol: "iphone.slash"; destructive: true
                onClicked: sheet.devices.act("unpair")
            }
            ActionButton {
                objectName: "kiv.settings.devices.detail.disconnect"
                visible: sheet.source === "mesh"
                title: "Disconnect"; symbol: "antenna.radiowaves.left.and.right.slash"; destructive: true
                onClicked: sheet.devices.act("disconnect")
            }
            ActionButton {
                objectName: "kiv.settings.devices.detail.requestLink"
                // The node lists what it finds on the network among its
                // peers, so a peer's row is where a link is asked for.
                visible: sheet.source === "lan" || sheet.source === "mesh"
                title: "Request link"; symbol: "link.badge.plus"
                onClicked: sheet.devices.act("requestLink")
            }
            Column {
                visible: sheet.source === "tailnet"
                spacing: 6
                ActionButton {
                    objectName: "kiv.settings.devices.detail.pasteInvite"
                    anchors.right: parent.right
                    enabled: false
                    title: "Paste an invite to link"; symbol: "link.badge.plus"
                }
                Text {
                    objectName: "kiv.settings.devices.detail.tailnetHint"
                    width: 260
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WordWrap
                    text: "Tailnet discovery shows reachability. To pair, paste an invite from this device's Mesh settings."
                    font.pixelSize: 10
                    color: sheet.secondary
                }
            }
            ActionButton {
                objectName: "kiv.settings.devices.detail.reject"
                visible: sheet.source === "pending"
                title: "Reject"; symbol: "xmark.circle"; destructive: true
                onClicked: sheet.devices.act("reject")
            }
            ActionButton {
                objectName: "kiv.settings.devices.detail.accept"
                visible: sheet.source === "pending"
                title: "Accept"; symbol: "checkmark.circle.fill"; prominent: true
                onClicked: sheet.devices.act("accept")
            }
        }
    }
}
