import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A round companion-mode toggle: its accent and a glow while on.
Item {
    id: toggle

    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    property string symbol
    property bool on: false
    property color accent
    property string onText
    property string offText
    readonly property string help: on ? onText : offText
    // 0 off, 1 on; only the switch animates, a theme change shows at once.
    property real lit: on ? 1 : 0
    Behavior on lit { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    // Off, the glyph takes the bar's quieter ink, which reads on the strip in
    // every theme; on, the accent in the shade the theme reads it in.
    readonly property color offInk: barChrome.secondaryInk
    readonly property color onInk: ThemeKit.legibleIn(barChrome.theme.mode, accent)
    signal clicked
    implicitWidth: 22 + 4
    implicitHeight: 22
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(toggle.accent.r, toggle.accent.g, toggle.accent.b, 0.15 * toggle.lit)
    }
    SymbolIcon {
        id: toggleGlyph
        anchors.centerIn: parent
        width: 22; height: 22
        name: toggle.symbol
        size: 12
        font.weight: Font.Medium
        color: Qt.rgba(toggle.offInk.r + (toggle.onInk.r - toggle.offInk.r) * toggle.lit,
            toggle.offInk.g + (toggle.onInk.g - toggle.offInk.g) * toggle.lit,
            toggle.offInk.b + (toggle.onInk.b - toggle.offInk.b) * toggle.lit, 1)
        layer.enabled: toggle.on
        layer.effect: SoftShadow {
            radius: 4
            samples: 9
            horizontalOffset: 0
            verticalOffset: 0
            color: Qt.rgba(toggle.accent.r, toggle.accent.g, toggle.accent.b, 0.7)
        }
    }
    MouseArea {
        id: toggleArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: toggle.clicked()
    }
    PlainToolTip {
        visible: toggleArea.containsMouse && barChrome.openMenus === 0
        delay: 600
        text: toggle.help
    }
}
