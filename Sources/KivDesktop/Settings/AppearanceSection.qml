import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Settings

// The theme mode of the whole application: one swatch per mode. The desktop
// stores the chosen mode, so it survives a relaunch.
SettingsCard {
    id: card
    property var model
    property Item section
    property string title

    spacing: 12

    RowLayout {
        width: parent.width
        SymbolIcon { name: "paintbrush.fill"; size: 12; color: card.theme ? card.theme.textSecondary : "gray" }
        GradientText { text: "Theme"; font.pixelSize: 12; font.weight: Font.Medium; colors: card.theme ? card.theme.textPrimary : ["white", "white"] }
        Item { Layout.fillWidth: true }
        Row {
            spacing: 6
            Repeater {
                model: SettingsText.themeModes
                delegate: Item {
                    id: swatch
                    required property var modelData
                    readonly property bool selected: card.theme !== null && card.theme.mode === modelData.mode
                    objectName: "kiv.settings.appearance." + modelData.mode
                    width: Math.max(dot.width * 1.1, label.implicitWidth)
                    height: swatchColumn.implicitHeight

                    Column {
                        id: swatchColumn
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Rectangle {
                            id: dot
                            objectName: "kiv.settings.appearance." + swatch.modelData.mode + ".swatch"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: swatch.modelData.ground
                            scale: swatch.selected ? 1.1 : 1.0
                            // A ring in the theme's quieter ink marks the swatch
                            // from the card, whichever look either has.
                            border.width: swatch.selected ? 2 : 1
                            border.color: !card.theme ? "gray" : swatch.selected ? card.theme.textPrimary[0] : card.theme.textSecondary
                        }
                        Text {
                            id: label
                            objectName: "kiv.settings.appearance." + swatch.modelData.mode + ".label"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: swatch.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: swatch.selected ? Font.DemiBold : Font.Normal
                            color: card.theme ? card.theme.textSecondary : "gray"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: if (card.theme) card.theme.mode = swatch.modelData.mode
                    }
                }
            }
        }
    }
    Text {
        text: "Changes the window chrome, surfaces, and text rendering across the entire app."
        font.pixelSize: 10
        color: card.theme ? card.theme.textSecondary : "gray"
    }
}
