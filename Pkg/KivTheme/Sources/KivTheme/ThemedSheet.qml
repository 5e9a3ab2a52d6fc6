import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A modal sheet, popup or alert in the theme's colours: the opaque sheet
// surface behind it, and the theme's text, field and accent colours for the
// controls inside it instead of the controls style's light default.
PlainDialog {
    id: sheet

    required property QtObject sheetTheme
    readonly property color sheetPrimary: sheetTheme.textPrimary[0]

    function shade(strength) {
        return Qt.tint(sheetTheme.sheetBackground, Qt.rgba(sheetPrimary.r, sheetPrimary.g, sheetPrimary.b, strength))
    }

    background: SheetSurface { theme: sheet.sheetTheme }
    palette.window: sheetTheme.sheetBackground
    palette.windowText: sheetPrimary
    palette.base: sheetTheme.sheetBackground
    palette.alternateBase: sheetTheme.sheetBackground
    palette.text: sheetPrimary
    // Opaque shades of the surface: a style that draws bevels from these
    // (Fusion) would otherwise brighten a translucent one towards white.
    palette.button: shade(0.1)
    palette.light: shade(0.2)
    palette.midlight: shade(0.16)
    palette.mid: shade(0.28)
    palette.dark: shade(0.36)
    palette.shadow: shade(0.45)
    palette.buttonText: sheetPrimary
    palette.placeholderText: sheetTheme.textSecondary
    palette.highlight: sheetTheme.dotColor
    palette.highlightedText: ThemeKit.inkOn(sheetTheme.dotColor)
    palette.disabled.text: sheetTheme.textSecondary
    palette.disabled.buttonText: sheetTheme.textSecondary
    palette.disabled.windowText: sheetTheme.textSecondary
}
