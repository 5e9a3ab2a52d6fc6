import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A 34-point square button of the Chats app's corner: a symbol on the card
// surface, with its help text while hovered.
Rectangle {
    id: button

    required property Theme theme
    property string symbol
    property string help
    signal clicked()

    implicitWidth: 34
    implicitHeight: 34
    radius: 9
    color: theme.cardBackground
    border.color: theme.cardStroke
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: help

    SymbolIcon {
        objectName: "symbol"
        anchors.centerIn: parent
        name: button.symbol
        size: 15
        bold: true
        color: button.theme.textSecondary
    }
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
    PlainToolTip {
        visible: hover.hovered
        delay: 0
        text: button.help
    }
}
