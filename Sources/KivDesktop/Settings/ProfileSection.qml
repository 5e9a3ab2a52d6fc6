import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The name chat transcripts show for the person, stored at every keystroke
// exactly as typed.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title

    Pref { id: displayName; key: "kiv.user.displayName"; defaultValue: "" }

    RowLayout {
        width: parent.width
        spacing: 8
        SymbolIcon { name: "person.fill"; size: 12; color: card.theme ? card.theme.textSecondary : "gray" }
        GradientText { text: "Your name"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.theme ? card.theme.textPrimary : ["white", "white"] }
        Item { Layout.fillWidth: true }
        TextField {
            objectName: "kiv.settings.profile.name"
            Layout.preferredWidth: 180
            placeholderText: "Display name"
            placeholderTextColor: card.theme ? card.theme.textSecondary : "gray"
            font.pixelSize: 12
            color: card.theme ? card.theme.textPrimary[0] : "white"
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            text: displayName.value
            onTextEdited: displayName.value = text
            background: Rectangle { radius: 4; color: SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass") }
        }
    }
    Text {
        text: "Shown on your chat bubbles in place of \"You\"."
        font.pixelSize: 10
        color: card.theme ? card.theme.textSecondary : "gray"
    }
}
