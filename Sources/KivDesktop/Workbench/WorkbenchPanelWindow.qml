import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Workbench

// The workbench's own window, hung on the main window by its controller:
// frameless and transparent, and it never takes focus from the main window.
Window {
    id: panel

    required property QtObject workbench
    required property QtObject controller
    required property QtObject theme
    property QtObject actions: null
    property QtObject bar: null
    property QtObject inputRow: null
    // Whether a compositor shows what lies under the window's translucent
    // pixels; set by the window's shape, which follows the X screen.
    property bool composited: true
    readonly property alias content: content

    objectName: "kiv.workbench.panel"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    width: 736
    height: 1200
    ThemeEnvironment.theme: theme

    WorkbenchPanelContent {
        id: content
        anchors.fill: parent
        workbench: panel.workbench
        controller: panel.controller
        actions: panel.actions
        bar: panel.bar
        inputRow: panel.inputRow
        theme: panel.theme
        composited: panel.composited
    }
}
