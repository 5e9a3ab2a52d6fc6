import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// Whether agents may learn skills from the user's work. The current choice
// is the row whose stored text matches exactly; any other text reads as
// "Ask each time" and stays stored until a row is clicked.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property string current: {
        const stored = consent.value
        const rows = SettingsText.skillConsents
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].raw === stored)
                return stored
        return "askEachTime"
    }

    spacing: 14

    Pref { id: consent; key: "kivSkillLearningConsent"; defaultValue: "askEachTime" }

    Column {
        width: parent.width
        spacing: 4
        RowLayout {
            spacing: 6
            SymbolIcon { name: "hand.raised.fill"; size: 12; color: card.secondary }
            GradientText { text: "Skill learning consent"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Controls whether agents may learn new skills from observing your work. Skills derived from another artist's work are always required to credit the source \u2014 that rule is not a setting, it's structural."
            font.pixelSize: 11
            color: card.secondary
        }
    }

    CardDivider {}

    Repeater {
        model: SettingsText.skillConsents
        delegate: ItemDelegate {
            id: row
            required property var modelData
            readonly property bool selected: card.current === modelData.raw
            objectName: "kiv.settings.skills." + modelData.raw
            width: parent.width
            topPadding: 4
            bottomPadding: 4
            leftPadding: 0
            rightPadding: 0
            background: Item {}
            onClicked: consent.value = modelData.raw
            contentItem: RowLayout {
                spacing: 10
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    name: row.selected ? "largecircle.fill.circle" : "circle"
                    size: 14
                    color: row.selected ? card.primary[0] : card.secondary
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    GradientText {
                        text: row.modelData.title
                        font.pixelSize: 12
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        colors: card.primary
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: row.modelData.explanation
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: card.secondary
                    }
                }
            }
        }
    }
}
