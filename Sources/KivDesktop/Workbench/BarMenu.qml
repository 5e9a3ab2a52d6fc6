import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The bar's menus in the theme's colours, as its other popups are: the
// workbench's window sets no palette, so the style's white menu showed
// over the dark themes. No tooltip of the bar shows while one is open,
// where it would cover the menu's rows.
Menu {
    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    onOpened: {
        barChrome.openMenus += 1
        barChrome.cluster.menuShown(barChrome.Window.window)
    }
    onClosed: {
        barChrome.openMenus -= 1
        barChrome.cluster.menuHidden()
    }
    Connections {
        target: barChrome.cluster
        function onMenusMustClose() { close() }
    }
    palette.window: barChrome.theme && barChrome.theme.isLight ? "#f4f4f4" : "#2a2a2a"
    palette.base: barChrome.theme && barChrome.theme.isLight ? "#f4f4f4" : "#2a2a2a"
    palette.windowText: barChrome.primary
    palette.text: barChrome.primary
    palette.buttonText: barChrome.primary
    palette.highlight: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.14)
    palette.highlightedText: barChrome.primary
    palette.light: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.15)
    palette.mid: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.3)
    palette.disabled.text: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.45)
    palette.disabled.windowText: Qt.rgba(barChrome.primary.r, barChrome.primary.g, barChrome.primary.b, 0.45)
}
