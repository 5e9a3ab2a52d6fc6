import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// A reference list of the desktop's main keyboard shortcuts; it binds none.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title

    spacing: 0

    Repeater {
        model: SettingsText.keyboardShortcuts
        delegate: Column {
            id: block
            required property var modelData
            required property int index
            width: card.width - 28

            RowLayout {
                objectName: "kiv.settings.shortcut." + block.index
                width: parent.width
                height: implicitHeight + 12
                GradientText {
                    text: block.modelData.keys
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    font.family: "monospace"
                    colors: card.theme ? card.theme.textPrimary : ["white", "white"]
                    Layout.preferredWidth: 80
                }
                Text {
                    text: block.modelData.action
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: card.theme ? card.theme.textSecondary : "gray"
                    Layout.fillWidth: true
                }
            }
            CardDivider {
                objectName: "kiv.settings.shortcutDivider." + block.index
                visible: block.index < SettingsText.keyboardShortcuts.length - 1
            }
        }
    }
}
