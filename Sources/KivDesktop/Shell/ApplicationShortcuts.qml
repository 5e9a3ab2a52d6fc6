import QtQuick

// The shortcuts that belong to the application rather than to one window.
// Made once for the process: were each main window to declare them, a second
// window would make every sequence ambiguous and none would fire. They work
// wherever the keyboard is in Kiv (a main window, its workbench's own
// window, the walkie-talkie, Logs): what is the window's own acts on the
// main window the keyboard is in, or was in last.
Item {
    id: shortcuts

    required property QtObject application
    required property QtObject registry
    // The keys of each shortcut by name, from the table Settings' shortcut
    // reference lists, so the list and the bindings are one.
    required property var keys
    // The application menu's entries (New Chat, the walkie-talkie, Modules,
    // Show Logs); null where the program has no menu.
    property QtObject menuBar: null

    Shortcut {
        objectName: "kiv.shortcut.quit"
        sequence: shortcuts.keys.quit
        context: Qt.ApplicationShortcut
        onActivated: shortcuts.application.quit()
    }
    // Settings, from any Kiv window: the main window the keyboard is in,
    // or was in last, shows it.
    Shortcut {
        objectName: "kiv.shortcut.settings"
        sequence: shortcuts.keys.settings
        context: Qt.ApplicationShortcut
        onActivated: {
            const window = shortcuts.registry.keyboardMainWindow()
            if (window && window.shellModel)
                window.shellModel.selectApp("kiv.settings")
        }
    }
    Shortcut {
        objectName: "kiv.shortcut.toggleWorkbench"
        sequence: shortcuts.keys.toggleWorkbench
        context: Qt.ApplicationShortcut
        onActivated: shortcuts.registry.toggleActiveWorkbench()
    }
    // A note while the notes sheet is open, a canvas while the canvas is in
    // front, and another main window otherwise: each main window knows which.
    Shortcut {
        objectName: "kiv.shortcut.new"
        sequence: shortcuts.keys.new
        context: Qt.ApplicationShortcut
        onActivated: {
            const window = shortcuts.registry.keyboardMainWindow()
            if (window)
                window.makeNew()
            else
                shortcuts.application.openMainWindow()
        }
    }
    Shortcut {
        objectName: "kiv.shortcut.newChat"
        sequence: shortcuts.keys.newChat
        context: Qt.ApplicationShortcut
        enabled: !!shortcuts.menuBar && shortcuts.menuBar.newChatAvailable
        onActivated: shortcuts.menuBar.newChat()
    }
    Shortcut {
        objectName: "kiv.shortcut.walkieTalkie"
        sequence: shortcuts.keys.walkieTalkie
        context: Qt.ApplicationShortcut
        enabled: !!shortcuts.menuBar && shortcuts.menuBar.walkieTalkieAvailable
        onActivated: shortcuts.menuBar.toggleWalkieTalkie()
    }
    Shortcut {
        objectName: "kiv.shortcut.modules"
        sequence: shortcuts.keys.modules
        context: Qt.ApplicationShortcut
        enabled: !!shortcuts.menuBar && shortcuts.menuBar.modulesAvailable
        onActivated: shortcuts.menuBar.openModules()
    }
    Shortcut {
        objectName: "kiv.shortcut.showLogs"
        sequence: shortcuts.keys.showLogs
        context: Qt.ApplicationShortcut
        enabled: !!shortcuts.menuBar
        onActivated: shortcuts.menuBar.showLogs()
    }
}
