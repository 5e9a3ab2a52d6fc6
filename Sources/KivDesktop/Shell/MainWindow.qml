import QtQuick
import QtQuick.Window
import Kiv.Theme

// One main window "kiv.main": frameless, with the desktop's own title bar
// and, below it, the shell. Glass has no compositor to blur through here, so
// it shows as the opaque dark grey of black.
Window {
    id: window

    required property QtObject desktop
    required property QtObject application
    required property QtObject registry
    required property QtObject theme
    required property QtObject brainStatus
    required property QtObject brainHost
    // The title bar accessories, the app history and the application menu.
    property QtObject dockSettings: null
    property QtObject accessory: null
    property QtObject appHost: null
    property QtObject menuBar: null
    property QtObject pairConsent: null
    property QtObject shellConfirm: null
    // The desktop shell's state and the shared models its views show.
    property QtObject shellModel: null
    property QtObject appSwitcher: null
    property QtObject canvasChromeBar: null
    property QtObject creations: null
    property QtObject forging: null
    property QtObject creationRoutes: null
    property QtObject voicePill: null
    property QtObject recording: null
    property QtObject canvasAvatar: null
    property QtObject shellController: null
    property QtObject launchSplash: null
    property QtObject modelSwitch: null
    property QtObject drawerDrop: null
    property QtObject systemSheets: null
    property QtObject logsViewer: null
    property QtObject onboarding: null
    property QtObject quickNotes: null

    // What the first frame does not show (the title bar's wordmark and
    // accessories, the confirm sheet, the menu's actions) is made just after
    // it, so neither the controls nor a font is loaded before the window is
    // seen.
    readonly property bool firstFrameUp: shellModel === null || shellModel.firstFrameShown

    // The band at the window's foot that the docked workbench covers (its
    // strip, and its chat pane while open), which menus and lists keep out
    // of, opening above it; at least 240 pixels stay theirs.
    readonly property real popupBottomReserve: !desktop.isWorkbenchVisible ? 0
        : Math.max(0, Math.min(Math.max(desktop.chromeExpanded ? 182 : 132, desktop.workbenchCover), height - 240))

    objectName: "kiv.main"
    // Every view in the window, the apps' views included, reads this theme.
    ThemeEnvironment.theme: theme
    title: "Kiv"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1100
    height: 720
    // The desktop shell needs 800 by 600 below the title bar.
    minimumWidth: 800
    minimumHeight: 600 + titleBar.height
    // The window clears to the canvas's colour, which the canvas zone leaves
    // to it instead of filling the whole shell again on every frame; the
    // title bar paints its own.
    color: theme.canvasBackground

    // The controls style's own light colours would stand out on a dark theme
    // and fade on the white one: every plain control in the window (switches,
    // combo boxes, sliders, check boxes and their popups) draws in the
    // theme's, as the themed sheets do.
    readonly property color ink: theme.textPrimary[0]
    function shade(strength) {
        return Qt.tint(theme.sheetBackground, Qt.rgba(ink.r, ink.g, ink.b, strength))
    }
    palette.window: theme.sheetBackground
    palette.windowText: ink
    palette.base: theme.sheetBackground
    palette.alternateBase: theme.sheetBackground
    palette.text: ink
    palette.button: shade(0.1)
    palette.light: shade(0.2)
    palette.midlight: shade(0.22)
    palette.mid: shade(0.6)
    // A switch that is on fills its track with this.
    palette.dark: shade(0.75)
    palette.shadow: shade(0.45)
    palette.buttonText: ink
    palette.placeholderText: theme.textSecondary
    palette.highlight: ink
    palette.highlightedText: theme.sheetBackground
    palette.toolTipBase: theme.sheetBackground
    palette.toolTipText: ink
    palette.disabled.text: theme.textSecondary
    palette.disabled.buttonText: theme.textSecondary
    palette.disabled.windowText: theme.textSecondary

    TitleBar {
        id: titleBar
        objectName: "kiv.titlebar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        window: window
        color: window.theme.mode === "white" ? "#ffffff" : window.theme.mode === "jetBlack" ? "#000000" : Qt.rgba(0.14, 0.14, 0.14, 1)
        light: window.theme.mode === "white"
        accessory: window.accessory
        appHost: window.appHost
        // Its wordmark and accessories come with the theme, after the first
        // frame: that frame draws no text, so no font is loaded for it.
        theme: window.firstFrameUp ? window.theme : null
        onBugReportRequested: window.openBugReport()
        onAppMenuRequested: if (window.menuBar) window.openAppMenu()
    }

    // The sheets and the application menu are made when first shown, not
    // with the window: its first frame shows none of them. The sheets are
    // loaded by name, so their types are loaded then too. Each is placed in
    // the window as one declared here would be.
    function openBugReport() {
        if (bugReport.item === null)
            bugReport.setSource("BugReportSheet.qml", { parent: window.contentItem, theme: window.theme })
        bugReport.item.form = window.application.makeBugReport()
        bugReport.item.open()
    }

    function openAppMenu() {
        if (menuActions.item === null)
            return
        if (appMenu.item === null)
            appMenu.setSource("AppMenu.qml", {
                parent: window.contentItem,
                content: window.menuBar,
                newChatAction: menuActions.item.newChat,
                walkieTalkieAction: menuActions.item.walkieTalkie,
                modulesAction: menuActions.item.modules,
                showLogsAction: menuActions.item.showLogs
            })
        appMenu.item.open()
    }

    function showPairConsent() {
        if (pairConsentSheet.item === null)
            pairConsentSheet.setSource("PairConsentSheet.qml", { parent: window.contentItem, consent: window.pairConsent, theme: window.theme })
    }

    Loader { id: bugReport }
    Connections {
        target: bugReport.item
        function onClosed() { bugReport.item.form = null }
    }

    // Made at the first request and kept, so an answered one closes as it opened.
    Loader { id: pairConsentSheet }
    Connections {
        target: window.pairConsent
        enabled: pairConsentSheet.item === null
        function onRequestChanged() { if (window.pairConsent.hasRequest) window.showPairConsent() }
    }
    Component.onCompleted: if (pairConsent !== null && pairConsent.hasRequest) showPairConsent()

    // Its own window above every other: the workbench stays in view below it.
    Loader {
        id: shellConfirmSheet
        active: window.firstFrameUp
        Component.onCompleted: setSource("ShellConfirmSheet.qml", { request: window.shellConfirm, theme: window.theme })
    }

    // The menu is placed below the title bar, in the middle of the window.
    Loader { id: appMenu }
    Binding { target: appMenu.item; when: appMenu.item !== null; property: "y"; value: titleBar.height }
    Binding { target: appMenu.item; when: appMenu.item !== null; property: "x"; value: appMenu.item ? (window.width - appMenu.item.width) / 2 : 0 }

    Loader {
        id: menuActions
        active: window.firstFrameUp
        Component.onCompleted: setSource("MainWindowActions.qml", { menuBar: window.menuBar })
    }

    // The shell fills the rest of the window.
    Item {
        id: shell
        objectName: "kiv.shell"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }

        Loader {
            id: shellView
            anchors.fill: parent
            active: window.shellModel !== null && window.appHost !== null && window.dockSettings !== null
            readonly property bool canvasInFront: item !== null && item.canvasInFront
            sourceComponent: DesktopShellView {
                shell: window.shellModel
                appHost: window.appHost
                desktop: window.desktop
                theme: window.theme
                dockSettings: window.dockSettings
                appSwitcher: window.appSwitcher
                chromeBar: window.canvasChromeBar
                voicePill: window.voicePill
                recording: window.recording
                avatar: window.canvasAvatar
                controller: window.shellController
                splash: window.launchSplash
                modelSwitch: window.modelSwitch
                drawerDrop: window.drawerDrop
                creations: window.creations
                forging: window.forging
                creationRoutes: window.creationRoutes
                sheets: window.systemSheets
                logsViewer: window.logsViewer
                onboarding: window.onboarding
                quickNotes: window.quickNotes
            }
        }
    }

    // Why the brain did not start, with what holds it back and what to do,
    // over whatever the shell shows meanwhile; gone once a start succeeds.
    // Made only when there is a cause, so a start that succeeds lays out
    // no text before its first frame.
    Loader {
        id: brainNotice
        readonly property string cause: window.brainHost ? window.brainHost.startupError : ""
        active: cause !== ""
        anchors { top: titleBar.bottom; topMargin: 16; horizontalCenter: parent.horizontalCenter }
        width: Math.min(640, window.width - 48)
        z: 1000
        sourceComponent: Rectangle {
            objectName: "kiv.brainStartNotice"
            width: brainNotice.width
            height: noticeColumn.implicitHeight + 28
            radius: 12
            color: window.theme.sheetBackground
            border.color: window.theme.cardStroke
            border.width: 1

            Column {
                id: noticeColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
                spacing: 6
                Text {
                    objectName: "kiv.brainStartNotice.title"
                    width: parent.width
                    text: "Kiv's brain did not start"
                    textFormat: Text.PlainText
                    font { pixelSize: 14; weight: Font.DemiBold }
                    color: window.ink
                }
                Text {
                    objectName: "kiv.brainStartNotice.text"
                    width: parent.width
                    text: brainNotice.cause
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: window.ink
                }
            }
        }
    }

    // Ctrl+N is the application's (ApplicationShortcuts), so it works from
    // the workbench's own window too; what it makes is this window's: a note
    // while the notes sheet is open, a canvas while the canvas is in front,
    // and another main window otherwise. The shortcuts below are this
    // window's and go with it.
    function makeNew() {
        const shown = shellView.item
        if (shown && shown.notesShown && window.shellController)
            window.shellController.newNote()
        else if (shown && shown.canvasInFront && window.canvasChromeBar)
            window.canvasChromeBar.newCanvas()
        else
            window.application.openMainWindow()
    }
    // Undo and redo act on the focused text field; anywhere else they beep.
    Shortcut {
        sequence: "Ctrl+Z"
        onActivated: {
            const item = window.activeFocusItem
            if (item && item.canUndo) item.undo(); else window.application.beep()
        }
    }
    Shortcut {
        sequence: "Ctrl+Shift+Z"
        onActivated: {
            const item = window.activeFocusItem
            if (item && item.canRedo) item.redo(); else window.application.beep()
        }
    }
}
