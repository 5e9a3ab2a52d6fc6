import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A menu in its theme's colours instead of the controls style's: a shade of
// the theme's sheet for its ground, edged with the theme's hairline, its rows
// in the theme's ink over a faint wash of it where the pointer is, and its
// separators a fainter line of the ink. Its submenus take its colours.
PlainMenu {
    id: menu

    required property QtObject theme
    readonly property color ink: theme ? theme.textPrimary[0] : "white"
    readonly property color ground: Qt.tint(theme ? theme.sheetBackground : "#292929", inked(0.04))

    function inked(alpha) { return Qt.rgba(ink.r, ink.g, ink.b, alpha) }

    palette.window: ground
    palette.base: ground
    palette.windowText: ink
    palette.text: ink
    palette.buttonText: ink
    palette.highlight: inked(0.14)
    palette.highlightedText: ink
    palette.light: inked(0.15)
    palette.midlight: inked(0.22)
    palette.mid: inked(0.3)
    palette.dark: theme ? theme.cardStroke : inked(0.12)
    palette.disabled.text: theme ? theme.textSecondary : inked(0.6)
    palette.disabled.windowText: theme ? theme.textSecondary : inked(0.6)
}
