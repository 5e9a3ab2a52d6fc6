import QtQuick
import Kiv.Theme
import Kiv.Settings

// The rounded card a section draws its controls in: the content inset by 14,
// the card fill tint behind it and a hairline of the stroke tint around it.
Item {
    id: card
    property Theme theme: ThemeEnvironment.theme
    default property alias content: column.data
    property alias spacing: column.spacing

    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth + 28
    implicitHeight: column.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: SettingsTint.cardFill(card.theme ? card.theme.mode : "glass")
        border.width: 0.5
        border.color: SettingsTint.stroke(card.theme ? card.theme.mode : "glass")
    }

    Column {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
    }
}
