import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Desktop
import Kiv.Workbench
import Kiv.QuickNotes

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
    readonly property bool canvasInFront: appHost.activeAppID === "ai.qavo.apps.canvas"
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

    Item {
        id: shellContent
        objectName: "kiv.shell.content"
        anchors.fill: parent
        visible: !view.shell.showHeroSplash

        WorkArea {
            anchors.fill: parent
            shell: view.shell
            appHost: view.appHost
            theme: view.theme
            dockSettings: view.dockSettings
            chromeBar: view.chromeBar
            voicePill: view.voicePill
            recording: view.recording
            avatar: view.avatar
            drawerDrop: view.drawerDrop
            creations: view.creations
            forging: view.forging
            creationRoutes: view.creationRoutes
        }

        Loader {
            objectName: "kiv.shell.switcher"
            anchors.fill: parent
            z: view.switcherZ
            active: view.appSwitcher !== null
            sourceComponent: AppSwitcherView { controller: view.appSwitcher }
        }
        Binding {
            target: view.appSwitcher
            when: view.appSwitcher !== null
            property: "covered"
            value: view.shell.showHeroSplash || view.shell.showOnboarding
        }

        // The chat history browser, made anew for each panel that shows it.
        Component {
            id: historyBrowser
            ChatHistoryAppView { theme: view.theme }
        }

        // The overlay panel of the desktop state's active panel kind; the
        // chats kind shows the chat history, the logs kind the log view.
        Item {
            objectName: "kiv.shell.panelOverlay"
            anchors.fill: parent
            z: view.panelZ
            visible: view.desktop.activePanel !== ""

            Loader {
                anchors.fill: parent
                active: parent.visible
                sourceComponent: PanelOverlay {
                    objectName: "kiv.panelOverlay"
                    panel: view.desktop.activePanel
                    theme: view.theme
                    onDismissRequested: view.desktop.activePanel = ""

                    Loader {
                        objectName: "kiv.shell.logsPanel"
                        anchors.fill: parent
                        active: view.desktop.activePanel === "logs" && view.logsViewer !== null
                        sourceComponent: LogView {
                            viewer: view.logsViewer
                            theme: view.theme
                        }
                    }
                    Loader {
                        anchors.fill: parent
                        active: view.desktop.activePanel === "chats" && view.sheets !== null
                        sourceComponent: ChatHistorySheetContent {
                            model: view.sheets.chatHistory
                            theme: view.theme
                            browser: historyBrowser
                            onDismissRequested: view.desktop.activePanel = ""
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "kiv.shell.fullScreenCanvas"
            anchors.fill: parent
            z: view.fullScreenCanvasZ
            active: view.chromeBar !== null
            opacity: view.fullScreenCanvasShown ? 1 : 0
            enabled: view.fullScreenCanvasShown
            sourceComponent: FullScreenCanvasOverlay {
                chromeBar: view.chromeBar
                appHost: view.appHost
                theme: view.theme
                shown: view.fullScreenCanvasShown
                escapeTaken: view.sheetShown("chats") || view.sheetShown("notes") || view.sheetShown("modules") || view.sheetShown("moduleList")
            }
        }

        // The floating panels' places, stacked in this order: the chat
        // history, the notes, the launchpad ("Modules") and the modules sheet.
        Repeater {
            model: [
                { name: "chats", title: "Chats", icon: "ellipsis.bubble", width: 880, height: 720 },
                { name: "notes", title: "Notes", icon: "doc.text", width: 920, height: 720 },
                { name: "modules", title: "Modules", icon: "square.grid.2x2", width: 880, height: 640 },
                { name: "moduleList", title: "Module Catalog", icon: "shippingbox", width: 880, height: 640 }
            ]
            delegate: Item {
                id: place
                required property var modelData
                readonly property string name: modelData.name
                readonly property bool presented: view.sheetShown(name)
                objectName: "kiv.shell.floating." + name
                property string title: modelData.title
                anchors.fill: parent
                z: view.floatingPanelZ
                visible: presented

                FloatingPanel {
                    id: floating
                    objectName: place.objectName + ".panel"
                    anchors.fill: parent
                    title: place.modelData.title
                    titleIcon: place.modelData.icon
                    isPresented: place.presented
                    defaultSize: Qt.size(place.modelData.width, place.modelData.height)
                    minSize: Qt.size(480, 360)
                    snapDistance: 80
                    theme: view.theme
                    trailingTitleContent: place.name === "modules" || place.name === "notes" ? titleButton : null
                    onPresentationEnded: view.hideSheet(place.name)

                    Loader {
                        anchors.fill: parent
                        active: place.presented && (place.name === "notes" ? view.quickNotes !== null : view.sheets !== null)
                        sourceComponent: place.name === "chats" ? chatsContent
                                       : place.name === "modules" ? launchpadContent
                                       : place.name === "moduleList" ? modulesContent
                                       : place.name === "notes" ? notesContent : null
                    }
                }

                // The title bar's own button of the "Modules" and "Notes" panels.
                Component {
                    id: titleButton
                    PanelTitleButton {
                        objectName: "kiv.shell.floating." + place.name + ".titleButton"
                        visible: view.controller !== null
                        theme: view.theme
                        symbol: place.name === "modules" ? "plus.app" : "square.and.pencil"
                        label: place.name === "modules" ? "Vir Urodo" : "New Note"
                        help: place.name === "modules" ? "Open Vir Urodo" : "New note (Ctrl+N)"
                        onClicked: {
                            if (place.name === "modules")
                                view.controller.openVirUrodo()
                            else
                                view.controller.newNote()
                        }
                    }
                }
                Component {
                    id: chatsContent
                    ChatHistorySheetContent {
                        model: view.sheets.chatHistory
                        theme: view.theme
                        browser: historyBrowser
                        onDismissRequested: view.hideSheet(place.name)
                    }
                }
                Component {
                    id: launchpadContent
                    LaunchpadSheetContent {
                        model: view.sheets.launchpad
                        appHost: view.appHost
                        theme: view.theme
                        onDismissRequested: view.hideSheet(place.name)
                    }
                }
                Component {
                    id: notesContent
                    QuickNotesSheetContent { sheets: view.quickNotes }
                }
                Component {
                    id: modulesContent
                    ModulesSheetContent {
                        model: view.sheets.modules
                        appHost: view.appHost
                        theme: view.theme
                        onDismissRequested: view.hideSheet(place.name)
                    }
                }
            }
        }
    }

    // The first-run onboarding; without its coordinator it hands over at
    // once, without marking the set-up done.
    Loader {
        objectName: "kiv.shell.onboarding"
        anchors.fill: parent
        z: view.onboardingZ
        active: view.shell.showOnboarding && !view.shell.showHeroSplash
        sourceComponent: view.onboarding !== null ? onboardingFlow : instantOnboarding
        onLoaded: item.forceActiveFocus()
    }
    Component {
        id: onboardingFlow
        OnboardingCoordinatorView {
            coordinator: view.onboarding
            onFinished: view.shell.completeOnboarding()
        }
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

    // The model-switch alert and, at the top, the notice of an applied switch.
    Loader {
        objectName: "kiv.shell.modelSwitchAlert"
        anchors.fill: parent
        active: view.modelSwitch !== null
        sourceComponent: ModelSwitchAlert { prompts: view.modelSwitch; theme: view.theme }
    }
    Loader {
        objectName: "kiv.shell.modelSwitchNotice"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
        z: view.splashZ - 2
        active: view.modelSwitch !== null
        sourceComponent: ModelSwitchNotice { prompts: view.modelSwitch; theme: view.theme }
    }

    // The arrival banners of subscribed modules that shipped.
    Loader {
        objectName: "kiv.shell.arrivals"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
        z: view.splashZ - 1
        active: view.controller !== null
        sourceComponent: ArrivalBannerStack { controller: view.controller; theme: view.theme }
    }
}
