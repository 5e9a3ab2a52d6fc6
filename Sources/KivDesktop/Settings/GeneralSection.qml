import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The gateway port (taken at the next launch), launch at login as the
// autostart entry really is, the installed version with a check for a newer
// release, and where the program keeps its data.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property var general: model ? model.general : null
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    spacing: 12

    Component.onCompleted: if (general) general.forgetFinishedCheck()

    RowLayout {
        width: parent.width
        spacing: 8
        GradientText { text: "Port:"; font.pixelSize: 12; colors: card.primary }
        TextField {
            id: port
            objectName: "kiv.settings.general.port"
            Layout.preferredWidth: 70
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            font.pixelSize: 12
            font.weight: Font.Medium
            font.family: "monospace"
            color: card.primary[0]
            background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass") }
            Component.onCompleted: text = card.general ? String(card.general.storedPort) : ""
            onAccepted: if (card.general) text = card.general.applyPort(text)
        }
        Text { text: "Default: 1984"; font.pixelSize: 10; color: card.secondary }
        Item { Layout.fillWidth: true }
    }
    Text {
        objectName: "kiv.settings.general.portCaption"
        text: "Takes effect at next launch."
        font.pixelSize: 10
        color: card.secondary
    }

    RowLayout {
        width: parent.width
        spacing: 8
        GradientText { text: "Launch at login"; font.pixelSize: 12; colors: card.primary }
        Item { Layout.fillWidth: true }
        PlainSwitch {
            id: launch
            objectName: "kiv.settings.general.launchAtLogin"
            checked: card.general ? card.general.launchAtLogin : false
            onToggled: {
                if (!card.general)
                    return
                const problem = card.general.setLaunchAtLogin(checked)
                checked = Qt.binding(() => card.general.launchAtLogin)
                if (card.section)
                    card.section.status = problem
            }
        }
    }

    CardDivider {}

    RowLayout {
        id: versionRow
        width: parent.width
        spacing: 8
        // A disabled button takes no hover, so the row watches for it.
        HoverHandler { id: versionHover }
        GradientText {
            objectName: "kiv.settings.general.version"
            text: card.general ? card.general.versionText : ""
            font.pixelSize: 12
            colors: card.primary
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "kiv.settings.general.updateMessage"
            visible: text !== ""
            text: card.general ? card.general.updateMessage : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: card.general && card.general.updateAvailable ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "orange") : card.secondary
        }
        Button {
            id: update
            objectName: "kiv.settings.general.update"
            enabled: card.general ? card.general.canCheckForUpdates && !card.general.checking : false
            PlainToolTip {
                objectName: "kiv.settings.general.updateHelp"
                visible: text !== "" && versionHover.hovered
                    && update.contains(update.mapFromItem(versionRow, versionHover.point.position))
                text: card.general ? card.general.updateHelp : ""
            }
            onClicked: if (card.general) card.general.pressUpdateButton()
            leftPadding: 8
            rightPadding: 8
            topPadding: 3
            bottomPadding: 3
            background: Rectangle {
                radius: 5
                color: SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass")
                border.width: 0.5
                border.color: SettingsTint.stroke(card.theme ? card.theme.mode : "glass")
            }
            contentItem: RowLayout {
                spacing: 4
                BusyIndicator {
                    objectName: "kiv.settings.general.checking"
                    visible: card.general ? card.general.checking : false
                    running: visible
                    Layout.preferredWidth: 14
                    Layout.preferredHeight: 14
                }
                Text {
                    objectName: "kiv.settings.general.updateLabel"
                    text: card.general && card.general.updateAvailable ? "Download Update" : "Check for Updates"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: update.enabled ? card.primary[0] : card.secondary
                }
            }
        }
    }

    CardDivider {}

    RowLayout {
        width: parent.width
        spacing: 8
        SymbolIcon { name: "internaldrive.fill"; size: 12; color: card.secondary }
        GradientText { text: "Storage"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "kiv.settings.general.storage"
            Layout.maximumWidth: card.width * 0.6
            text: card.model ? card.model.platformText("~/Library/Application Support/ai.qavo.Kiv/") : ""
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.family: "monospace"
            color: card.secondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
    }
}
