import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A menu whose rows made for its actions and submenus show their titles as
// their characters; rows placed in it by hand are the caller's, and are
// PlainMenuItem where their text is not a literal. It keeps out of the band
// at the foot of its window that the window reserves for what lies over it
// (the main window's workbench strip), opening above it instead.
// It draws in its theme's colours instead of the controls style's: a shade
// of the theme's sheet for its ground, edged with the theme's hairline, its
// rows in the theme's ink over a faint wash of it where the pointer is, and
// its separators a fainter line of the ink.
Menu {
    id: menu

    readonly property var hostWindow: parent ? parent.Window.window : null
    // The theme of the item it is shown for, unless one is given.
    property QtObject theme: ThemeEnvironment.theme
    readonly property color ink: theme ? theme.textPrimary[0] : "white"
    readonly property color ground: Qt.tint(theme ? theme.sheetBackground : "#292929", inked(0.04))

    function inked(alpha) { return Qt.rgba(ink.r, ink.g, ink.b, alpha) }

    bottomMargin: hostWindow && hostWindow.popupBottomReserve !== undefined ? hostWindow.popupBottomReserve : 0
    delegate: PlainMenuItem {}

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
