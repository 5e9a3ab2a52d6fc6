import QtQuick
import QtQuick.Controls

// A modal sheet, popup or alert in the theme's colours: the opaque sheet
// surface behind it, and the theme's text, field and accent colours for the
// controls inside it instead of the controls style's light default.
Dialog {
    id: sheet

    required property QtObject sheetTheme
    readonly property color sheetPrimary: sheetTheme.textPrimary[0]

    background: SheetSurface { theme: sheet.sheetTheme }
    palette.window: sheetTheme.sheetBackground
    palette.windowText: sheetPrimary
    palette.base: sheetTheme.sheetBackground
    palette.alternateBase: sheetTheme.sheetBackground
    palette.text: sheetPrimary
    palette.button: Qt.rgba(sheetPrimary.r, sheetPrimary.g, sheetPrimary.b, 0.08)
    palette.buttonText: sheetPrimary
    palette.placeholderText: sheetTheme.textSecondary
    palette.highlight: sheetTheme.dotColor
    palette.highlightedText: "white"
}
