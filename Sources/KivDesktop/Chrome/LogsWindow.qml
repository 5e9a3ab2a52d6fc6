import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme

// The "Logs" window: the log view in a window of its own.
Window {
    id: logs

    required property QtObject viewer
    required property QtObject theme

    objectName: "kiv.logs"
    title: "Logs"
    // Its own frame, as the main window's: a window manager's title bar
    // would lie over the search row and add a second close button.
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 900
    height: 560
    minimumWidth: 720
    minimumHeight: 420
    color: theme.isLight && theme.mode === "white" ? "#ffffff" : "#1e1e1e"

    // The ink of the window's own controls: dark on the white theme's page.
    readonly property color ink: logs.theme.isLight ? "#202020" : "#ffffff"

    // Without a window manager nothing gives a window the keyboard when it
    // is shown or clicked; the window asks for it, so its shortcuts work.
    // Each opening starts over with every line: a filter typed the last
    // time would show a list that seems empty.
    onVisibleChanged: {
        if (!visible)
            return
        logs.viewer.searchText = ""
        requestActivate()
    }

    LogView {
        anchors.fill: parent
        viewer: logs.viewer
        theme: logs.theme
        background: logs.color
        PointHandler { onActiveChanged: if (active) logs.requestActivate() }
        // A line's read-only text, once clicked, holds the keys and takes
        // the window's shortcuts for its own; the keys it leaves come here.
        Keys.onPressed: function (event) {
            if (logs.closesTheWindow(event)) {
                event.accepted = true
                logs.close()
            }
        }
    }

    function closesTheWindow(event) {
        return event.key === Qt.Key_Escape || (event.key === Qt.Key_W && (event.modifiers & Qt.ControlModifier))
    }

    // Its own way out, for a desktop whose windows have no frame to close them by.
    SymbolIcon {
        objectName: "kiv.logs.close"
        anchors { right: parent.right; top: parent.top; rightMargin: 14; topMargin: 13 }
        name: "xmark"
        size: 13
        color: closeHover.hovered ? logs.ink : logs.theme.textSecondary
        HoverHandler { id: closeHover }
        TapHandler { onTapped: logs.close() }
        PlainToolTip { visible: closeHover.hovered; text: "Close (Ctrl+W)" }
    }
    Shortcut { sequences: ["Ctrl+W", "Esc"]; onActivated: logs.close() }
}
