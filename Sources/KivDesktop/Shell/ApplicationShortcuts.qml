import QtQuick

// The shortcuts that belong to the application rather than to one window.
// Made once for the process: were each main window to declare them, a second
// window would make every sequence ambiguous and none would fire.
Item {
    id: shortcuts

    required property QtObject application
    required property QtObject registry

    Shortcut {
        objectName: "kiv.shortcut.quit"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: shortcuts.application.quit()
    }
    Shortcut {
        objectName: "kiv.shortcut.toggleWorkbench"
        sequence: "Ctrl+Shift+T"
        context: Qt.ApplicationShortcut
        onActivated: shortcuts.registry.toggleActiveWorkbench()
    }
}
