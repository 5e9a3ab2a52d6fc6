import QtQuick
import Kiv.Theme
import Kiv.Desktop

// The main window's desktop: the work area with the app in front, the canvas
// zone and the dock; over it the app switcher, the overlay panel, the
// full-screen canvas, the floating panels, the onboarding and the start-up
// splash, in that order; around it two soft edge scrims and the tracker of
// the window's height. Places whose views belong to later parts of the
// desktop stay empty.
Item {
    id: view
    objectName: "kiv.shell.view"

    required property QtObject shell
    required property QtObject appHost
    required property QtObject desktop
    required property QtObject theme
    required property QtObject dockSettings
    property QtObject appSwitcher: null
    property QtObject chromeBar: null
    property QtObject voicePill: null
    property QtObject recording: null
    property QtObject avatar: null
    property QtObject drawerDrop: null
    property QtObject creations: null
    property QtObject forging: null
    property QtObject creationRoutes: null
    // The launchpad's, the modules sheet's and the chat history sheet's models.
    property QtObject sheets: null
    // The log view of the logs panel.
    property QtObject logsViewer: null
    // The event hub, the launch splash's timing and the model-switch prompts.
    property QtObject controller: null
    property QtObject splash: null
    property QtObject modelSwitch: null
    // The first-run onboarding's coordinator.
    property QtObject onboarding: null
    // Makes the models of the notes panel's sheets.
    property QtObject quickNotes: null

    readonly property bool scrimsShown: !shell.showHeroSplash && !shell.showOnboarding
    // The onboarding's view covers the whole window: the content behind it
    // stays made but is not drawn, so an orb breathing there does not
    // redraw the window, nor start its page, for frames nobody sees.
    readonly property bool onboardingCovers: onboarding.item !== null && onboarding.item.coversWindow === true
    readonly property bool canvasInFront: appHost.activeAppID === "ai.qavo.apps.canvas"
    readonly property bool notesShown: desktop !== null && desktop.showNotesSheet
    readonly property bool fullScreenCanvasShown: chromeBar !== null && chromeBar.isFullScreen && canvasInFront

    // The later layers of the shell slot in at these heights.
    readonly property int switcherZ: 3
    readonly property int panelZ: 4
    readonly property int fullScreenCanvasZ: 20
    readonly property int floatingPanelZ: 30
    readonly property int onboardingZ: 99
    readonly property int splashZ: 100

    Component.onCompleted: {
        ThemeEnvironment.theme = theme
        shell.windowHeight = height
        shell.refreshDockApps()
        if (controller)
            controller.appear()
    }
    Component.onDestruction: {
        if (controller)
            controller.disappear()
        // A window closed while its splash still shows leaves the switcher free.
        if (appSwitcher)
            appSwitcher.covered = false
    }
    onHeightChanged: shell.windowHeight = height

    // The desktop state's flag of each floating panel.
    function sheetShown(name) {
        return name === "chats" ? desktop.showChatHistorySheet
             : name === "notes" ? desktop.showNotesSheet
             : name === "modules" ? desktop.showLaunchpad : desktop.showModules
    }
    function hideSheet(name) {
        if (name === "chats")
            desktop.showChatHistorySheet = false
        else if (name === "notes")
            desktop.showNotesSheet = false
        else if (name === "modules")
            desktop.showLaunchpad = false
        else
            desktop.showModules = false
    }

    // Base layer: black while the splash shows, then the shell's content.
    Rectangle {
        objectName: "kiv.shell.blackBase"
        anchors.fill: parent
        color: "black"
        visible: view.shell.showHeroSplash
    }

    Binding {
        target: view.appSwitcher
        when: view.appSwitcher !== null
        property: "covered"
        value: view.shell.showHeroSplash || view.shell.showOnboarding
    }

    // Made once the window's first frame is up, or at once when no splash
    // covers it: the splash hides it until then, and the types it uses are
    // loaded with it, not with the window.
    Loader {
        id: shellContent
        objectName: "kiv.shell.content"
        anchors.fill: parent
        visible: !view.shell.showHeroSplash && !view.onboardingCovers
        active: view.shell.firstFrameShown || !view.shell.showHeroSplash
        Component.onCompleted: setSource("ShellContent.qml", { view: view })
    }

    // The first-run onboarding; without its coordinator it hands over at
    // once, without marking the set-up done.
    Loader {
        id: onboarding
        objectName: "kiv.shell.onboarding"
        anchors.fill: parent
        z: view.onboardingZ
        active: view.shell.showOnboarding && !view.shell.showHeroSplash
        // The coordinator's view is loaded by name, so its steps' types are
        // loaded only when a first run shows them.
        Component.onCompleted: {
            if (view.onboarding !== null)
                setSource("qrc:/qt/qml/Kiv/Desktop/OnboardingCoordinatorView.qml", { coordinator: view.onboarding })
            else
                sourceComponent = instantOnboarding
        }
        onLoaded: item.forceActiveFocus()
    }
    Connections {
        target: onboarding.item
        ignoreUnknownSignals: true
        function onFinished() { view.shell.completeOnboarding() }
    }
    Component {
        id: instantOnboarding
        Item { Component.onCompleted: Qt.callLater(view.shell.completeOnboarding) }
    }

    // The start-up splash; without its timing model it is dismissed as soon
    // as the window is up.
    Loader {
        objectName: "kiv.shell.splash"
        anchors.fill: parent
        z: view.splashZ
        active: view.shell.showHeroSplash
        sourceComponent: view.splash !== null ? heroSplash : instantSplash
    }
    Component {
        id: heroSplash
        HeroKivSplashView { model: view.splash }
    }
    Component {
        id: instantSplash
        Item { Component.onCompleted: Qt.callLater(view.shell.dismissSplash) }
    }

    EdgeScrim {
        objectName: "kiv.shell.bottomScrim"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 75
        visible: view.scrimsShown
        tint: view.theme.barBackground
        atBottom: true
    }

    EdgeScrim {
        objectName: "kiv.shell.topScrim"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 25
        visible: view.scrimsShown
        tint: view.theme.barBackground
        atBottom: false
    }

    // The model-switch alert and, at the top, the notice of an applied switch,
    // and the arrival banners of subscribed modules that shipped. None shows
    // in the first frame: they are made after it, loaded by name, so the
    // controls they use are not loaded for it.
    Loader {
        objectName: "kiv.shell.modelSwitchAlert"
        anchors.fill: parent
        active: view.modelSwitch !== null && view.shell.firstFrameShown
        Component.onCompleted: setSource("ModelSwitchAlert.qml", { prompts: view.modelSwitch, theme: view.theme })
    }
    Loader {
        objectName: "kiv.shell.modelSwitchNotice"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
        z: view.splashZ - 2
        active: view.modelSwitch !== null && view.shell.firstFrameShown
        Component.onCompleted: setSource("ModelSwitchNotice.qml", { prompts: view.modelSwitch, theme: view.theme })
    }
    Loader {
        objectName: "kiv.shell.arrivals"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
        z: view.splashZ - 1
        active: view.controller !== null && view.shell.firstFrameShown
        Component.onCompleted: setSource("ArrivalBannerStack.qml", { controller: view.controller, theme: view.theme })
    }
}
