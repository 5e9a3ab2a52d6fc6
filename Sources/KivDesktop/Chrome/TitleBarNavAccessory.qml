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

    component NavButton: Item {
        id: button
        property string symbol
        property bool enabled: false
        property string help
        signal clicked()
        width: 26; height: 22
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        opacity: enabled ? 1.0 : 0.35
        SymbolIcon {
            anchors.centerIn: parent
            name: button.symbol
            size: 15
            bold: true
            color: nav.symbolColor
        }
        HoverHandler { id: hover }
        TapHandler { enabled: button.enabled; onTapped: button.clicked() }
        ToolTipText { visible: hover.hovered; text: button.help }
    }

    NavButton {
        objectName: "kiv.titlebar.back"
        symbol: "chevron.left"
        enabled: nav.canGoBack
        help: "Back (Ctrl+[)"
        onClicked: nav.appHost.goBack()
    }
    NavButton {
        objectName: "kiv.titlebar.forward"
        symbol: "chevron.right"
        enabled: nav.canGoForward
        help: "Forward (Ctrl+])"
        onClicked: nav.appHost.goForward()
    }

    Shortcut { sequence: "Ctrl+["; enabled: nav.canGoBack; onActivated: nav.appHost.goBack() }
    Shortcut { sequence: "Ctrl+]"; enabled: nav.canGoForward; onActivated: nav.appHost.goForward() }
}
