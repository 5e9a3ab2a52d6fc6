import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Desktop
import Kiv.Workbench
import Kiv.QuickNotes

// The desktop shell's content below the onboarding and the splash: the work
// area with the dock, the app switcher, the overlay panel, the full-screen
// canvas and the floating panels, in that order. `view` is the shell view
// it fills, whose models and layer heights it reads.
Item {
    id: content

    required property Item view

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
        workbenchCover: view.desktop.workbenchCover
    }

    // The quit's last word on chat turns not saved, over whatever the window
    // shows, until it goes. Turns that would be lost let the person stay.
    Rectangle {
        id: quitNotice
        objectName: "kiv.shell.quitNotice"
        readonly property bool known: typeof keptTurns !== "undefined" && keptTurns
        readonly property string notice: known ? keptTurns.quitNotice : ""
        readonly property bool canStay: known && keptTurns.quitCanStay
        visible: notice !== ""
        z: 10000
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 48 }
        width: Math.min(parent.width - 48, 640)
        height: quitColumn.implicitHeight + 28
        radius: 12
        color: view.theme ? view.theme.sheetBackground : "black"
        border { width: 1; color: view.theme ? view.theme.cardStroke : "gray" }

        Column {
            id: quitColumn
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 14 }
            spacing: 12

            Text {
                objectName: "kiv.shell.quitNotice.text"
                width: parent.width
                text: "\u26A0\uFE0F " + quitNotice.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: view.theme ? view.theme.textSecondary : "white"
            }
            Row {
                visible: quitNotice.canStay
                anchors.right: parent.right
                spacing: 10
                Button {
                    objectName: "kiv.shell.quitNotice.quitAnyway"
                    text: "Quit Anyway"
                    onClicked: keptTurns.quitAnyway()
                }
                Button {
                    objectName: "kiv.shell.quitNotice.stay"
                    text: "Stay"
                    onClicked: keptTurns.stay()
                }
            }
        }
    }

    Loader {
        objectName: "kiv.shell.switcher"
        anchors.fill: parent
        z: view.switcherZ
        active: view.appSwitcher !== null
        sourceComponent: AppSwitcherView { controller: view.appSwitcher }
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
                // The notes card and the modules' sheets are centred in the
                // height the workbench strip leaves free, so their last rows
                // never run under the strip, where a click would land in it;
                // above the docked workbench's open chat pane too, while the
                // card's least height still fits there.
                readonly property real stripRoom: view.desktop.chromeExpanded ? 182 : 132
                anchors.bottomMargin: !view.desktop.isWorkbenchVisible ? 0
                    : Math.max(stripRoom, Math.min(view.desktop.workbenchCover, place.height - layout.smallestRoom))
                scrimBottomExtent: anchors.bottomMargin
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
