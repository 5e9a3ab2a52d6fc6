import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The small bordered button of the Models rows: a symbol and a label.
Button {
    id: button

    property string symbol
    property bool destructive: false
    readonly property Theme theme: ThemeEnvironment.theme
    // A red that reads on the theme's surfaces and on this button's own
    // grey wash over them, which is a little darker than any of them.
    readonly property color destructiveInk: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#c8352b")

    implicitHeight: 24
    leftPadding: 8
    rightPadding: 8
    contentItem: Row {
        spacing: 4
        opacity: button.enabled ? 1 : 0.4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: 12
            color: button.destructive ? button.destructiveInk : (button.theme ? button.theme.textSecondary : "gray")
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: button.destructive ? button.destructiveInk : (button.theme && button.theme.isLight ? "#202020" : "#f0f0f0")
        }
    }
    background: Rectangle {
        radius: 6
        color: button.down ? Qt.rgba(0.5, 0.5, 0.5, 0.25) : Qt.rgba(0.5, 0.5, 0.5, 0.12)
        border.width: 0.5
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
    }
}
