import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The round-ended button most slots show.
Item {
    id: iconButton

    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    property string symbol
    property string help
    property bool active: false
    property color tint: barChrome.primary
    property real activeFill: 0.08
    property real idleFill: 0.03
    property bool glow: false
    property real horizontalPadding: 2
    signal clicked
    implicitWidth: 22 + 2 * horizontalPadding
    implicitHeight: 22
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(iconButton.tint.r, iconButton.tint.g, iconButton.tint.b, iconButton.active ? iconButton.activeFill : iconButton.idleFill)
    }
    SymbolIcon {
        anchors.centerIn: parent
        name: iconButton.symbol
        size: 13
        color: Qt.rgba(iconButton.tint.r, iconButton.tint.g, iconButton.tint.b, iconButton.glow ? 1 : iconButton.active ? 0.9 : 0.6)
    }
    MouseArea {
        id: iconArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: iconButton.enabled
        onClicked: iconButton.clicked()
    }
    PlainToolTip {
        visible: iconArea.containsMouse && iconButton.help !== "" && barChrome.openMenus === 0
        delay: 600
        text: iconButton.help
    }
}
