import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The dock's edge, icon size, auto-hide and magnification. Every control
// writes its key at once; a value another writer stored outside a slider's
// range is shown as stored and rewritten only when the slider moves.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]

    spacing: 14

    Pref { id: position; key: "kiv.dock.position"; defaultValue: "left" }
    Pref { id: iconSize; key: "kiv.dock.iconSize"; defaultValue: 20.0 }
    Pref { id: autoHide; key: "kiv.dock.autoHide"; defaultValue: true }
    Pref { id: magnification; key: "kiv.dock.magnificationLevel"; defaultValue: 1.6 }

    component RowLabel: RowLayout {
        property string text
        property string symbol
        spacing: 6
        SymbolIcon { name: parent.symbol; size: 12; color: card.secondary }
        GradientText { text: parent.text; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
    }

    component ValueText: Text {
        textFormat: Text.PlainText
        Layout.preferredWidth: 40
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 11
        font.weight: Font.Medium
        font.family: "monospace"
        color: card.secondary
    }

    RowLayout {
        width: parent.width
        RowLabel { text: "Position"; symbol: "rectangle.leftthird.inset.filled" }
        Item { Layout.fillWidth: true }
        Row {
            objectName: "kiv.settings.dock.positions"
            Layout.maximumWidth: 340
            Repeater {
                model: SettingsText.dockPositions
                delegate: Button {
                    required property var modelData
                    objectName: "kiv.settings.dock.position." + modelData.id
                    text: modelData.label
                    checkable: true
                    checked: position.value === modelData.id
                    width: 340 / 5
                    font.pixelSize: 11
                    onClicked: position.value = modelData.id
                    contentItem: Text {
                        text: parent.text
                        textFormat: Text.PlainText
                        font: parent.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: parent.checked ? card.primary[0] : card.secondary
                    }
                    background: Rectangle {
                        radius: 6
                        color: parent.checked ? SettingsTint.stroke(card.theme ? card.theme.mode : "glass") : SettingsTint.fieldFill(card.theme ? card.theme.mode : "glass")
                        border.width: 0.5
                        border.color: SettingsTint.stroke(card.theme ? card.theme.mode : "glass")
                    }
                }
            }
        }
    }

    CardDivider {}

    RowLayout {
        width: parent.width
        spacing: 8
        RowLabel { text: "Icon size"; symbol: "arrow.up.left.and.arrow.down.right" }
        Slider {
            objectName: "kiv.settings.dock.iconSize"
            Layout.fillWidth: true
            from: 15
            to: 40
            stepSize: 1
            value: iconSize.value
            onMoved: iconSize.value = value
        }
        ValueText { objectName: "kiv.settings.dock.iconSizeText"; text: SettingsText.iconSizeText(iconSize.value) }
    }

    CardDivider {}

    RowLayout {
        width: parent.width
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            GradientText { text: "Auto-hide"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.primary }
            Text { text: "Slides off-screen when not in use."; font.pixelSize: 10; color: card.secondary }
        }
        PlainSwitch {
            objectName: "kiv.settings.dock.autoHide"
            checked: autoHide.value === true
            onToggled: autoHide.value = checked
        }
    }

    CardDivider {}

    ColumnLayout {
        width: parent.width
        spacing: 6
        RowLayout {
            spacing: 8
            RowLabel { text: "Magnification"; symbol: "plus.magnifyingglass" }
            Item { Layout.fillWidth: true }
            ValueText { objectName: "kiv.settings.dock.magnificationText"; text: SettingsText.magnificationText(magnification.value) }
        }
        Slider {
            objectName: "kiv.settings.dock.magnification"
            Layout.fillWidth: true
            from: 1.0
            to: 2.5
            stepSize: 0.1
            value: magnification.value
            onMoved: magnification.value = Math.round(value * 10) / 10
        }
        Text { text: "How much icons grow under the cursor. Slide to 1.0\u00D7 to disable."; font.pixelSize: 10; color: card.secondary }
    }
}
