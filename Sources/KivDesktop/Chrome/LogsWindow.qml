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
    width: 900
    height: 560
    minimumWidth: 720
    minimumHeight: 420
    color: theme.isLight && theme.mode === "white" ? "#ffffff" : "#1e1e1e"

    LogView {
        anchors.fill: parent
        viewer: logs.viewer
        theme: logs.theme
        background: logs.color
    }

    // Its own way out, for a desktop whose windows have no frame to close them by.
    SymbolIcon {
        objectName: "kiv.logs.close"
        anchors { right: parent.right; top: parent.top; rightMargin: 14; topMargin: 13 }
        name: "xmark"
        size: 13
        color: closeHover.hovered ? "white" : Qt.rgba(1, 1, 1, 0.6)
        HoverHandler { id: closeHover }
        TapHandler { onTapped: logs.close() }
        PlainToolTip { visible: closeHover.hovered; text: "Close (Ctrl+W)" }
    }
    Shortcut { sequences: ["Ctrl+W", "Esc"]; onActivated: logs.close() }
}
