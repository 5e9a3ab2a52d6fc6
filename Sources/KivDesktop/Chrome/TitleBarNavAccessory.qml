import QtQuick
import Kiv.Theme

// Back and forward through the desktop's app history, beside the window
// buttons; Ctrl+[ and Ctrl+] do the same.
Row {
    id: nav

    required property QtObject appHost
    required property QtObject theme

    readonly property bool canGoBack: appHost.navCursor > 0
    readonly property bool canGoForward: appHost.canGoForward
    readonly property color symbolColor: theme.mode === "white" ? "black" : "white"

    spacing: 2
    height: 28
    rightPadding: 8

    TitleBarNavButton {
        objectName: "kiv.titlebar.back"
        symbol: "chevron.left"
        enabled: nav.canGoBack
        help: "Back (Ctrl+[)"
        symbolColor: nav.symbolColor
        onClicked: nav.appHost.goBack()
    }
    TitleBarNavButton {
        objectName: "kiv.titlebar.forward"
        symbol: "chevron.right"
        enabled: nav.canGoForward
        help: "Forward (Ctrl+])"
        symbolColor: nav.symbolColor
        onClicked: nav.appHost.goForward()
    }

    Shortcut { sequence: "Ctrl+["; enabled: nav.canGoBack; onActivated: nav.appHost.goBack() }
    Shortcut { sequence: "Ctrl+]"; enabled: nav.canGoForward; onActivated: nav.appHost.goForward() }
}
