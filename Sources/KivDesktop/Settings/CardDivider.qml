import QtQuick
import Kiv.Theme
import Kiv.Settings

// The thin rule between groups of rows in a card, in the stroke tint.
Rectangle {
    property Theme theme: ThemeEnvironment.theme

    width: parent ? parent.width : 0
    height: 1
    color: SettingsTint.stroke(theme ? theme.mode : "glass")
}
