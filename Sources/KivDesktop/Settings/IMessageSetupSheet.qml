import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The guided iMessage setup as a modal sheet of 520 x 580 over the window,
// shown while `wizard` is set: a header with the step's subtitle and the
// close button, the step's content, and Back and the primary button below.
Popup {
    id: sheet
    property var wizard: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property string step: wizard ? wizard.stepName : ""
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color accent: theme ? theme.dotColor : "white"
    readonly property color accentInk: ThemeKit.inkOn(accent)
    readonly property color wash: {
        const mode = theme ? theme.mode : "glass"
        if (mode === "white") return Qt.rgba(0, 0, 0, 0.03)
        if (mode === "glass") return Qt.rgba(1, 1, 1, 0.04)
        if (mode === "jetBlack") return Qt.rgba(1, 1, 1, 0.07)
        return Qt.rgba(1, 1, 1, 0.02)
    }
    readonly property color tint: SettingsTint.fieldFill(theme ? theme.mode : "glass")

    objectName: "kiv.settings.imessageSetup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    height: 580
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    visible: wizard !== null

    background: Rectangle {
        radius: 12
        color: sheet.theme ? sheet.theme.sheetBackground : "#202020"
        Rectangle { anchors.fill: parent; radius: 12; color: sheet.wash }
    }

    // Markers for bold are never drawn.
    component BigParagraph: Text {
        property string source
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        text: source.split("**").join("")
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: sheet.primary[0]
    }
    component Bullet: Text {
        property string line
        width: parent ? parent.width : 0
        wrapMode: Text.WordWrap
        text: "\u2022 " + line
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: sheet.secondary
    }
    component Instruction: RowLayout {
        property int index
        property string title
        property string body
        width: parent ? parent.width : 0
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 22; height: 22; radius: 11
            color: sheet.accent
            Text { anchors.centerIn: parent; textFormat: Text.PlainText; text: String(parent.parent.index); color: sheet.accentInk; font.pixelSize: 11; font.bold: true }
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text { textFormat: Text.PlainText; text: parent.parent.title; font.pixelSize: 12; font.weight: Font.Medium; color: sheet.primary[0] }
            Text { width: parent.width; wrapMode: Text.WordWrap; textFormat: Text.PlainText; text: parent.parent.body; font.pixelSize: 11; color: sheet.secondary }
        }
    }
    component PermissionStatus: Row {
        property bool granted
        spacing: 6
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: parent.granted ? "green" : "orange" }
        Text { textFormat: Text.PlainText; text: parent.granted ? "Granted" : "Waiting\u2026"; font.pixelSize: 11; color: sheet.secondary }
    }
    component Tinted: Rectangle {
        default property alias content: inner.data
        width: parent ? parent.width : 0
        implicitHeight: inner.implicitHeight + 20
        radius: 8
        color: sheet.tint
        Column { id: inner; x: 10; y: 10; width: parent.width - 20; spacing: 6 }
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 18
            Column {
                Layout.fillWidth: true
                spacing: 4
                Text { text: "Set up iMessage"; font.pixelSize: 18; font.bold: true; color: sheet.primary[0] }
                Text {
                    objectName: "kiv.settings.imessageSetup.subtitle"
                    text: sheet.wizard ? sheet.wizard.subtitle : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: sheet.secondary
                }
            }
            ToolButton {
                objectName: "kiv.settings.imessageSetup.close"
                Layout.alignment: Qt.AlignTop
                background: Item {}
                onClicked: if (sheet.wizard) sheet.wizard.close()
                contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 16; color: sheet.secondary }
            }
        }
        CardDivider { Layout.fillWidth: true }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Column {
                x: 18
                width: parent ? parent.width - 36 : 0
                topPadding: 16
                bottomPadding: 16
                spacing: 12

                // intro
                Column {
                    objectName: "kiv.settings.imessageSetup.intro"
                    visible: sheet.step === "intro"
                    width: parent.width
                    spacing: 12
                    BigParagraph { source: "Kiv lives on this computer. The bridge reads Apple's Messages app, which this system does not have, so texting Kiv this way does not work here." }
                    Tinted {
                        Bullet { line: "Works anywhere in the world \u2014 on Wi-Fi, on cellular, on a plane with iMessage." }
                        Bullet { line: "Apple delivers the messages. We never see them." }
                        Bullet { line: "Only handles you approve can reach Kiv. Everyone else is ignored." }
                    }
                    Text { text: "This takes about 30 seconds. Click Start."; font.pixelSize: 12; color: sheet.secondary }
                }

                // fullDiskAccess
                Column {
                    visible: sheet.step === "fullDiskAccess"
                    width: parent.width
                    spacing: 12
                    BigParagraph { source: "First, Kiv needs **Full Disk Access** so it can read inbound iMessages from the Messages database (~/Library/Messages/chat.db)." }
                    Instruction { index: 1; title: "We'll open System Settings"; body: "Click the button below. The system opens the Full Disk Access page." }
                    Instruction { index: 2; title: "Find Kiv in the list"; body: "Look for the \u201CKiv\u201D row \u2014 it has the red app icon." }
                    Instruction { index: 3; title: "Toggle it ON"; body: "The system will ask you to enter your password to confirm." }
                    Row {
                        spacing: 12
                        PermissionStatus { objectName: "kiv.settings.imessageSetup.fdaStatus"; granted: sheet.wizard ? sheet.wizard.fdaGranted : false }
                        Button {
                            objectName: "kiv.settings.imessageSetup.checkAgain"
                            visible: sheet.wizard ? sheet.wizard.accessPollEnded : false
                            text: "Check again"
                            onClicked: sheet.wizard.checkAgain()
                        }
                    }
                }

                // automation
                Column {
                    visible: sheet.step === "automation"
                    width: parent.width
                    spacing: 12
                    BigParagraph { source: "Now Kiv needs permission to **send** replies via the Messages app. The system calls this Automation." }
                    Instruction { index: 1; title: "We'll open the Automation page"; body: "Click the button. The system shows a list of apps that can control others." }
                    Instruction { index: 2; title: "Find Kiv \u2192 Messages"; body: "Under Kiv, you'll see a Messages toggle. Turn it on." }
                    PermissionStatus { objectName: "kiv.settings.imessageSetup.automationStatus"; granted: sheet.wizard ? sheet.wizard.automationGranted : false }
                }

                // finalizing
                Column {
                    visible: sheet.step === "finalizing"
                    width: parent.width
                    spacing: 12
                    BigParagraph { source: "Detecting your iMessage handles\u2026" }
                    Tinted {
                        visible: sheet.wizard ? sheet.wizard.detectedHandles.length > 0 : false
                        Text { text: "Found:"; font.pixelSize: 12; font.weight: Font.Medium; color: sheet.primary[0] }
                        Repeater {
                            model: sheet.wizard ? sheet.wizard.detectedHandles : []
                            delegate: Row {
                                required property string modelData
                                required property int index
                                spacing: 6
                                SymbolIcon { name: "checkmark.circle.fill"; size: 12; color: "green" }
                                Text {
                                    objectName: "kiv.settings.imessageSetup.handle." + index
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.family: "monospace"
                                    color: sheet.primary[0]
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: "These handles can now text Kiv. Anyone else is ignored. You can add or remove handles later in Settings \u2192 Messaging."
                            font.pixelSize: 11
                            color: sheet.secondary
                        }
                    }
                    Row {
                        visible: sheet.wizard ? sheet.wizard.detectedHandles.length === 0 : false
                        spacing: 8
                        BusyIndicator { width: 16; height: 16; running: parent.visible }
                        Text { text: "Reading Messages preferences\u2026"; font.pixelSize: 11; color: sheet.secondary }
                    }
                }

                // selfTest
                Column {
                    visible: sheet.step === "selfTest"
                    width: parent.width
                    spacing: 12
                    BigParagraph { source: "**Let's make sure it works.**" }
                    Column {
                        visible: sheet.wizard ? sheet.wizard.detectedHandles.length > 0 : false
                        width: parent.width
                        spacing: 8
                        Text { text: "From your phone, open Messages and text this handle:"; font.pixelSize: 12; color: sheet.secondary }
                        Rectangle {
                            width: chip.implicitWidth + 20
                            height: chip.implicitHeight + 10
                            radius: 6
                            color: Qt.rgba(sheet.accent.r, sheet.accent.g, sheet.accent.b, 0.15)
                            Text {
                                id: chip
                                objectName: "kiv.settings.imessageSetup.testHandle"
                                anchors.centerIn: parent
                                text: sheet.wizard && sheet.wizard.detectedHandles.length > 0 ? sheet.wizard.detectedHandles[0] : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 18
                                font.family: "monospace"
                                color: sheet.primary[0]
                            }
                        }
                        Text { text: "Send the message:  kiv test"; font.pixelSize: 12; color: sheet.secondary }
                    }
                    Tinted {
                        Row {
                            visible: sheet.wizard ? ["idle", "waiting"].includes(sheet.wizard.testStatusName) : false
                            spacing: 8
                            BusyIndicator { width: 16; height: 16; running: parent.visible }
                            Text { text: "Watching for your message\u2026"; font.pixelSize: 11; color: sheet.secondary }
                        }
                        Row {
                            visible: sheet.wizard ? sheet.wizard.testStatusName === "timeout" : false
                            width: parent.width
                            spacing: 8
                            SymbolIcon { name: "exclamationmark.triangle.fill"; size: 12; color: "orange" }
                            Text {
                                objectName: "kiv.settings.imessageSetup.timeout"
                                width: parent.width - 20
                                wrapMode: Text.WordWrap
                                text: "Didn't see it yet. Check that the phone is signed into the same Messages account and try once more."
                                font.pixelSize: 11
                                color: sheet.secondary
                            }
                        }
                        Row {
                            visible: sheet.wizard ? sheet.wizard.testStatusName === "received" : false
                            spacing: 8
                            SymbolIcon { name: "checkmark.circle.fill"; size: 12; color: "green" }
                            Column {
                                Text { text: "Got it!"; font.pixelSize: 12; font.bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "green") }
                                Text {
                                    objectName: "kiv.settings.imessageSetup.received"
                                    text: sheet.wizard ? "\u201C" + sheet.wizard.receivedText + "\u201D" : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: sheet.secondary
                                }
                            }
                        }
                    }
                }

                // done
                Column {
                    visible: sheet.step === "done"
                    width: parent.width
                    spacing: 12
                    Row {
                        spacing: 8
                        SymbolIcon { name: "checkmark.seal.fill"; size: 18; color: "green" }
                        Text { text: "You're set."; font.pixelSize: 16; font.bold: true; color: sheet.primary[0] }
                    }
                    BigParagraph { source: "From now on, text any of your iMessage handles from a phone signed into the same Messages account and Kiv replies." }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "You can manage allowed handles + turn the bridge off in Settings \u2192 Messaging."
                        font.pixelSize: 12
                        color: sheet.secondary
                    }
                }
            }
        }

        CardDivider { Layout.fillWidth: true }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            ToolButton {
                objectName: "kiv.settings.imessageSetup.back"
                visible: sheet.wizard ? sheet.wizard.backVisible : false
                text: "Back"
                onClicked: sheet.wizard.stepBack()
            }
            Item { Layout.fillWidth: true }
            Button {
                id: primaryButton
                objectName: "kiv.settings.imessageSetup.primary"
                enabled: sheet.wizard ? sheet.wizard.primaryEnabled : false
                onClicked: sheet.wizard.primaryAction()
                background: Rectangle { radius: 6; color: sheet.accent; opacity: primaryButton.enabled ? 0.9 : 0.4 }
                contentItem: Text {
                    objectName: "kiv.settings.imessageSetup.primaryTitle"
                    text: sheet.wizard ? sheet.wizard.primaryTitle : ""
                    textFormat: Text.PlainText
                    color: sheet.accentInk
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    leftPadding: 10
                    rightPadding: 10
                }
            }
        }
    }
}
