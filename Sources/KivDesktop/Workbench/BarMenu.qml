import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The bar's menus in the theme's colours, as its other popups are: the
// workbench's window sets no palette, so the style's white menu showed
// over the dark themes. No tooltip of the bar shows while one is open,
// where it would cover the menu's rows.
PlainMenu {
    // The bar that holds it: its ink, its theme and its open menus.
    required property Item barChrome
    theme: barChrome.theme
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
}
