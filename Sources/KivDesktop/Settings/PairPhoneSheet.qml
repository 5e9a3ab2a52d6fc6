import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The phone pairing sheet, 520 x 640: a fixed header, then the three steps
// of a manual connection and the pairing panel, scrolling when taller.
Popup {
    id: sheet
    property var devices: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color wash: {
        const mode = theme ? theme.mode : "glass"
        if (mode === "white") return Qt.rgba(0, 0, 0, 0.03)
        if (mode === "glass") return Qt.rgba(1, 1, 1, 0.04)
        if (mode === "jetBlack") return Qt.rgba(1, 1, 1, 0.07)
        return Qt.rgba(1, 1, 1, 0.02)
    }
    readonly property var steps: [
        { title: "Same Wi-Fi", body: "Connect your phone to the same Wi-Fi network as this computer. Cellular won't reach this computer." },
        { title: "Open Kiv \u2192 Manual Connection", body: "On the phone, open Kiv and go to the Manual Connection screen." },
        { title: "Generate a code below", body: "Click Generate Pairing Code, then type the IP Address, Port, and Code into the matching fields on the phone and tap Connect." }
    ]

    objectName: "kiv.settings.pairSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: 640
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // The sheet holds the keys while it shows, so Escape reaches it.
    focus: true
    visible: devices ? devices.pairSheetOpen : false
    onClosed: if (devices) devices.pairSheetOpen = false

    background: Rectangle {
        radius: 12
        color: sheet.theme ? sheet.theme.sheetBackground : "#202020"
        Rectangle { objectName: "kiv.settings.pairSheet.wash"; anchors.fill: parent; radius: 12; color: sheet.wash }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "kiv.settings.pairSheet.header"
            Layout.fillWidth: true
            Layout.margins: 20
            Column {
                Layout.fillWidth: true
                spacing: 2
                GradientText { text: "Pair your phone"; font.pixelSize: 18; font.weight: Font.DemiBold; colors: sheet.primary }
                Text { text: "Two devices, one mind."; font.pixelSize: 12; color: sheet.secondary }
            }
            ToolButton {
                objectName: "kiv.settings.pairSheet.close"
                onClicked: sheet.devices.pairSheetOpen = false
                background: Item {}
                contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 18; color: sheet.secondary }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: SettingsTint.stroke(sheet.theme ? sheet.theme.mode : "glass"); opacity: 0.4 }

        ScrollView {
            id: scroll
            objectName: "kiv.settings.pairSheet.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Column {
                width: scroll.availableWidth
                padding: 20
                spacing: 18

                Column {
                    width: parent.width - 40
                    spacing: 16
                    Repeater {
                        model: sheet.steps
                        delegate: RowLayout {
                            required property var modelData
                            required property int index
                            objectName: "kiv.settings.pairSheet.step." + (index + 1)
                            width: parent.width
                            spacing: 12
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                radius: 12
                                color: Qt.rgba(accentProbe.color.r, accentProbe.color.g, accentProbe.color.b, 0.85)
                                Item { id: accentProbe; property color color: sheet.theme ? sheet.theme.dotColor : "#0a84ff" }
                                Text {
                                    objectName: "kiv.settings.pairSheet.step." + (index + 1) + ".badge"
                                    anchors.centerIn: parent
                                    text: (index + 1).toString()
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: ThemeKit.inkOn(accentProbe.color)
                                }
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 3
                                Text {
                                    objectName: "kiv.settings.pairSheet.step." + (index + 1) + ".title"
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: sheet.primary[0]
                                }
                                Text {
                                    objectName: "kiv.settings.pairSheet.step." + (index + 1) + ".body"
                                    width: parent.width
                                    text: modelData.body
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    font.pixelSize: 11
                                    color: sheet.secondary
                                }
                            }
                        }
                    }
                }

                PairingPanel {
                    width: parent.width - 40
                    panel: sheet.devices ? sheet.devices.pairing : null
                }
            }
        }
    }

    // Its way out wherever the focus is inside it.
    Shortcut {
        sequences: [StandardKey.Cancel, "Ctrl+W"]
        enabled: sheet.opened
        onActivated: sheet.close()
    }
}
