import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The phone pairing panel: the one-time code with the address and port the
// phone types in and its countdown, the Apple ID owner binding, and the
// paired phones with their unpair buttons.
Column {
    id: panelView
    property var panel: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "glass"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color accent: theme ? theme.dotColor : "#0a84ff"
    readonly property color accentInk: ThemeKit.inkOn(accent)

    objectName: "kiv.settings.pairing"
    spacing: 12

    component SmallButton: Button {
        property string title
        property bool prominent: false
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        contentItem: Text {
            text: title
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            opacity: parent.enabled ? 1 : 0.45
            color: prominent ? panelView.accentInk : panelView.primary[0]
        }
        background: Rectangle {
            radius: 6
            opacity: parent.enabled ? 1 : 0.45
            color: prominent ? panelView.accent : "transparent"
            border.width: prominent ? 0 : 1
            border.color: SettingsTint.stroke(panelView.mode)
        }
    }

    component ManualField: RowLayout {
        property string label
        property string value
        property bool prominent: false
        spacing: 8
        Text { Layout.preferredWidth: 70; textFormat: Text.PlainText; text: label; font.pixelSize: 11; font.weight: Font.Medium; color: panelView.secondary }
        TextEdit {
            objectName: "kiv.settings.pairing.field." + label
            text: value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: prominent ? 20 : 13
            font.weight: prominent ? Font.Bold : Font.Normal
            font.letterSpacing: prominent ? 2 : 0
            color: panelView.primary[0]
        }
        ToolButton {
            id: copyButton
            objectName: "kiv.settings.pairing.copy." + label
            PlainToolTip {
                visible: copyButton.hovered
                text: "Copy " + label
            }
            onClicked: panelView.panel.copy(value)
            background: Item {}
            contentItem: SymbolIcon { name: "doc.on.doc"; size: 11; color: panelView.secondary }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        width: parent.width
        spacing: 10
        SymbolIcon { Layout.alignment: Qt.AlignTop; name: "iphone.and.arrow.right.outward"; size: 16; color: panelView.secondary }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Phone Pairing"; font.pixelSize: 12; font.weight: Font.DemiBold; color: panelView.primary[0] }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Generate a one-time code, then enter the IP, port, and code on the Manual Connection screen of the Kiv app on your phone or tablet."
                font.pixelSize: 11
                color: panelView.secondary
            }
        }
    }

    // A code is no use while the companion app's requests are refused.
    Rectangle {
        objectName: "kiv.settings.pairing.noAttestationKey"
        visible: panelView.panel ? panelView.panel.refusesRequests : false
        width: parent.width
        height: visible ? refusal.implicitHeight + 16 : 0
        radius: 6
        color: Qt.rgba(1, 0.584, 0, 0.12)
        border.width: 0.5
        border.color: Qt.rgba(1, 0.584, 0, 0.5)
        Text {
            id: refusal
            objectName: "kiv.settings.pairing.noAttestationKey.text"
            x: 8
            y: 8
            width: parent.width - 16
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: "Pairing requests will be refused: no app attestation key is set up. Put the key shared with the Kiv phone app in a file named by KIV_PAIRING_ATTESTATION_KEY_FILE, or in the key store (the Secret Service) as service ai.qavo.Kiv.pairing.attestation, account key, then restart Kiv."
            font.pixelSize: 11
            color: panelView.primary[0]
        }
    }

    // No live code.
    Column {
        objectName: "kiv.settings.pairing.inactive"
        width: parent.width
        spacing: 6
        visible: panelView.panel ? !panelView.panel.active : true
        RowLayout {
            width: parent.width
            SmallButton {
                objectName: "kiv.settings.pairing.generate"
                prominent: true
                enabled: panelView.panel ? panelView.panel.available && !panelView.panel.generating : false
                title: panelView.panel && panelView.panel.generating ? "Generating\u2026" : "Generate Pairing Code"
                onClicked: panelView.panel.generate()
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "kiv.settings.pairing.address"
                visible: panelView.panel ? panelView.panel.addresses.length < 2 : true
                text: panelView.panel ? panelView.panel.bindAddress : ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: panelView.secondary
            }
            PlainComboBox {
                objectName: "kiv.settings.pairing.bind"
                visible: panelView.panel ? panelView.panel.addresses.length >= 2 : false
                Layout.maximumWidth: 200
                model: panelView.panel ? panelView.panel.addresses : []
                textRole: "label"
                valueRole: "ip"
                font.pixelSize: 11
                currentIndex: panelView.panel ? Math.max(0, indexOfValue(panelView.panel.bindAddress)) : 0
                onActivated: panelView.panel.bindAddress = currentValue
            }
        }
        Text {
            objectName: "kiv.settings.pairing.unavailable"
            visible: panelView.panel ? !panelView.panel.available : true
            text: "Pairing is not available in this build."
            font.pixelSize: 11
            color: panelView.secondary
        }
    }

    // A live code.
    Column {
        objectName: "kiv.settings.pairing.active"
        width: parent.width
        spacing: 6
        visible: panelView.panel ? panelView.panel.active : false
        Text { text: "Enter these on the phone's Manual Connection screen:"; font.pixelSize: 11; color: panelView.secondary }
        ManualField { objectName: "kiv.settings.pairing.row.ip"; label: "IP Address"; value: panelView.panel ? panelView.panel.bindAddress : "" }
        ManualField {
            objectName: "kiv.settings.pairing.row.port"
            visible: panelView.panel ? panelView.panel.port !== "" : false
            label: "Port"
            value: panelView.panel ? panelView.panel.port : ""
        }
        ManualField { objectName: "kiv.settings.pairing.row.code"; label: "Code"; value: panelView.panel ? panelView.panel.code : ""; prominent: true }
        Text {
            objectName: "kiv.settings.pairing.countdown"
            text: panelView.panel ? panelView.panel.countdownText : ""
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 11
            font.weight: Font.Medium
            color: panelView.panel && panelView.panel.countdownOrange ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange") : panelView.secondary
        }
        Row {
            spacing: 8
            SmallButton { objectName: "kiv.settings.pairing.cancel"; title: "Cancel"; onClicked: panelView.panel.cancel() }
            SmallButton {
                objectName: "kiv.settings.pairing.regenerate"
                title: "Regenerate"
                enabled: panelView.panel ? !panelView.panel.generating : false
                onClicked: panelView.panel.generate()
            }
        }
    }

    Rectangle { width: parent.width; height: 1; color: SettingsTint.stroke(panelView.mode); opacity: 0.3 }

    Column {
        objectName: "kiv.settings.pairing.owner"
        width: parent.width
        spacing: 4
        RowLayout {
            width: parent.width
            SymbolIcon {
                objectName: "kiv.settings.pairing.owner.symbol"
                name: panelView.panel && panelView.panel.ownerBound ? "person.crop.circle.badge.checkmark" : "person.crop.circle.badge.questionmark"
                size: 13
                color: panelView.panel && panelView.panel.ownerBound ? "#30d158" : panelView.secondary
            }
            Text { text: "Phone Owner"; font.pixelSize: 12; font.weight: Font.DemiBold; color: panelView.primary[0] }
            Item { Layout.fillWidth: true }
            SmallButton {
                objectName: "kiv.settings.pairing.rebind"
                visible: panelView.panel ? panelView.panel.ownerBound : false
                title: "Rebind"
                onClicked: resetConfirm.open()
            }
        }
        Text {
            objectName: "kiv.settings.pairing.ownerLine"
            width: parent.width
            wrapMode: Text.WordWrap
            text: panelView.panel ? panelView.panel.ownerLine : ""
            textFormat: Text.PlainText
            font.family: panelView.panel && panelView.panel.ownerBound ? "monospace" : Qt.application.font.family
            font.pixelSize: 11
            color: panelView.secondary
        }
    }

    Rectangle { width: parent.width; height: 1; color: SettingsTint.stroke(panelView.mode); opacity: 0.3 }

    Column {
        objectName: "kiv.settings.pairing.devices"
        width: parent.width
        spacing: 4
        RowLayout {
            width: parent.width
            Text { text: "Paired Devices"; font.pixelSize: 12; font.weight: Font.DemiBold; color: panelView.primary[0] }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "kiv.settings.pairing.deviceCount"
                text: panelView.panel ? panelView.panel.deviceCount : 0
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: panelView.secondary
            }
        }
        Text {
            objectName: "kiv.settings.pairing.noDevices"
            visible: panelView.panel ? panelView.panel.deviceCount === 0 : true
            topPadding: 4
            bottomPadding: 4
            text: "No devices paired yet."
            font.pixelSize: 11
            color: panelView.secondary
        }
        Repeater {
            model: panelView.panel ? panelView.panel.devices : null
            delegate: Rectangle {
                required property var model
                required property int index
                readonly property var modelData: model.row
                objectName: "kiv.settings.pairing.device." + index
                width: parent.width
                height: deviceLine.implicitHeight + 10
                radius: 4
                color: Qt.rgba(1, 1, 1, 0.03)
                RowLayout {
                    id: deviceLine
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8
                    SymbolIcon {
                        objectName: "kiv.settings.pairing.device." + index + ".symbol"
                        name: modelData.recent ? "iphone.gen3.circle.fill" : "iphone.gen3"
                        size: 14
                        color: modelData.recent ? "#30d158" : panelView.secondary
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            objectName: "kiv.settings.pairing.device." + index + ".name"
                            text: modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: panelView.primary[0]
                        }
                        Text {
                            objectName: "kiv.settings.pairing.device." + index + ".subtitle"
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.family: "monospace"
                            color: panelView.secondary
                        }
                    }
                    ToolButton {
                        objectName: "kiv.settings.pairing.device." + index + ".unpair"
                        ToolTip.text: "Unpair this device"
                        ToolTip.visible: hovered
                        onClicked: panelView.panel.unpair(modelData.id)
                        background: Item {}
                        contentItem: SymbolIcon { name: "minus.circle"; size: 12; color: Qt.rgba(1, 0.27, 0.23, 0.6) }
                    }
                }
            }
        }
    }

    Dialog {
        id: resetConfirm
        objectName: "kiv.settings.pairing.resetConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 340
        title: "Reset the owner binding?"
        background: Rectangle {
            radius: 10
            color: panelView.theme ? panelView.theme.sheetBackground : "#202020"
            border.width: 0.5
            border.color: SettingsTint.stroke(panelView.mode)
        }
        header: Text {
            padding: 14
            text: resetConfirm.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: panelView.primary[0]
        }
        contentItem: Text {
            objectName: "kiv.settings.pairing.resetConfirm.message"
            wrapMode: Text.WordWrap
            text: "After reset, the next phone that auto-pairs will become the new owner. Existing paired devices keep working. You will be asked to approve it."
            font.pixelSize: 11
            color: panelView.secondary
        }
        footer: Row {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            SmallButton {
                objectName: "kiv.settings.pairing.resetConfirm.reset"
                title: "Reset"
                onClicked: { resetConfirm.close(); panelView.panel.resetOwner() }
            }
            SmallButton {
                objectName: "kiv.settings.pairing.resetConfirm.cancel"
                title: "Cancel"
                onClicked: resetConfirm.close()
            }
        }
    }
}
