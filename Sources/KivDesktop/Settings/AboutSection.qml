import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The version line over the maker's pages, each opened in the user's
// browser; the page itself stays as it was.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    // Why the last page did not open.
    property string linkNote: ""
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    spacing: 4

    // The build this is, as the General section reports it.
    Text {
        objectName: "kiv.settings.about.version"
        leftPadding: 10
        bottomPadding: 4
        text: card.model && card.model.general ? card.model.general.versionText : ""
        textFormat: Text.PlainText
        visible: text !== ""
        font.pixelSize: 11
        font.family: "monospace"
        color: card.secondary
    }

    Repeater {
        model: SettingsText.aboutLinks
        delegate: ItemDelegate {
            id: link
            required property var modelData
            required property int index
            objectName: "kiv.settings.about." + index
            width: parent.width
            leftPadding: 10
            rightPadding: 10
            topPadding: 8
            bottomPadding: 8
            onClicked: if (card.model) card.linkNote = card.model.openURL(modelData.url)
            background: Rectangle { radius: 8; color: SettingsTint.cardFill(card.theme ? card.theme.mode : "glass") }
            contentItem: RowLayout {
                spacing: 10
                SymbolIcon { name: link.modelData.icon; size: 12; color: card.secondary; Layout.preferredWidth: 20 }
                ColumnLayout {
                    spacing: 1
                    GradientText { text: link.modelData.title; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
                    Text { textFormat: Text.PlainText; text: link.modelData.subtitle; font.pixelSize: 10; color: card.secondary }
                }
                Item { Layout.fillWidth: true }
                SymbolIcon { name: "arrow.up.right"; size: 10; color: card.secondary }
            }
        }
    }

    Text {
        objectName: "kiv.settings.about.linkNote"
        width: parent.width
        leftPadding: 10
        rightPadding: 10
        visible: card.linkNote !== ""
        text: card.linkNote
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: card.secondary
    }
}
