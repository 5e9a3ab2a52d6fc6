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
}
