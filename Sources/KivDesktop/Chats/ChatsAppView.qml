import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Kiv.Theme
import Kiv.Chat

// The Chats app: one card holding the conversation rail and the transcript
// pane, centred below the title bar and kept clear of the workbench. The
// rail shows while the user wants it and the app is at least 770 wide. The
// model lives with this view, loads when it is made and serves the
// assistant's app controls meanwhile.
Item {
    id: view
    objectName: "kiv.chats.view"

    property QtObject model
    readonly property Theme theme: ThemeEnvironment.theme
    // The user wants the rail; the width may still leave it out.
    property bool showHistory: true
    readonly property real railBreakpoint: 770
    readonly property bool railVisible: showHistory && width >= railBreakpoint

    // The dock's and the workbench's settings, as the shell keeps them for
    // every view; the side insets are 20 on every dock edge.
    readonly property QtObject dock: typeof dockSettings !== "undefined" ? dockSettings : null
    readonly property real sideInset: ThemeKit.pageLeadingGutter(dock ? dock.position : "left", dock ? dock.autoHide : true)
    readonly property QtObject desktopState: Window.window && Window.window.desktop !== undefined ? Window.window.desktop : null
    readonly property bool chromeExpanded: desktopState ? desktopState.chromeExpanded : true
    // The insets below are counted from the window's bottom edge, which the
    // workbench strip stands on; the shell already keeps part of it free.
    readonly property real spaceBelow: {
        view.height
        view.Window.height
        return Window.window ? Math.max(0, Window.height - view.mapToItem(null, 0, view.height).y) : 0
    }
    readonly property real bottomInset: Math.max(0, (chromeExpanded ? 182 : 132) - spaceBelow)
    readonly property real pipelineInset: Math.max(0, (chromeExpanded ? 190 : 140) - spaceBelow)

    readonly property real paneWidth: Math.max(420, Math.min(620, width - (railVisible ? 2 * sideInset + 251 : 0)))

    implicitWidth: showHistory ? 694 : 444

    Rectangle {
        anchors.fill: parent
        color: view.theme.mode === "white" ? "white"
             : view.theme.mode === "glass" ? "transparent"
             : view.theme.mode === "black" ? Qt.rgba(0.16, 0.16, 0.16, 1) : "black"
    }

    Item {
        id: stack
        anchors { fill: parent; topMargin: 50; bottomMargin: view.bottomInset }

        // The card's shape drawn once, hidden, so its shadow follows the
        // fill's own faint opacity as the shape's shadow would.
        Rectangle {
            id: cardShape
            anchors.fill: card
            visible: false
            radius: card.radius
            color: view.theme.cardBackground
            border.color: view.theme.cardStroke
            border.width: 1
        }
        SoftShadow {
            anchors.fill: card
            source: cardShape
            horizontalOffset: 0
            verticalOffset: view.theme.mode === "glass" ? 0 : 4
            radius: view.theme.mode === "glass" ? 14 : 10
            samples: 1 + 2 * Math.ceil(radius)
            color: view.theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.18) : Qt.rgba(1, 1, 1, 0.18)
        }

        Rectangle {
            id: card
            objectName: "kiv.chats.card"
            anchors.horizontalCenter: parent.horizontalCenter
            width: railHolder.width + view.paneWidth
            height: parent.height
            radius: 14
            clip: true
            color: "transparent"

            Item {
                id: railHolder
                width: view.railVisible ? 251 : 0
                height: parent.height
                clip: true
                Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

                ChatsConversationRail {
                    id: rail
                    x: view.railVisible ? 0 : -40
                    width: 250
                    height: parent.height
                    visible: railHolder.width > 0
                    opacity: view.railVisible ? 1 : 0
                    theme: view.theme
                    viewModel: view.model
                    Behavior on opacity { NumberAnimation { duration: 220 } }
                    Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                }
                Rectangle {
                    x: 250
                    width: 1
                    height: parent.height
                    color: Qt.rgba(view.theme.cardStroke.r, view.theme.cardStroke.g, view.theme.cardStroke.b, view.theme.cardStroke.a * 0.6)
                }
            }

            ChatsTranscriptPane {
                id: pane
                x: railHolder.width
                width: view.paneWidth
                height: parent.height
                theme: view.theme
                viewModel: view.model
                showHistory: view.showHistory
                trailingClearance: pill.isOn ? pill.width + 6 : 0
                leadingChromeHeight: chrome.y + chrome.height
            }

            Row {
                id: chrome
                objectName: "kiv.chats.chromeButtons"
                x: pane.x + 12
                y: 12
                spacing: 8
                ChatsChromeButton {
                    objectName: "kiv.chats.sidebarToggle"
                    theme: view.theme
                    symbol: view.railVisible ? "sidebar.left" : "sidebar.squares.left"
                    help: view.railVisible ? "Hide chat history" : "Show chat history"
                    onClicked: view.showHistory = !view.showHistory
                }
                ChatsChromeButton {
                    objectName: "kiv.chats.newChat"
                    theme: view.theme
                    symbol: "square.and.pencil"
                    help: "Start a new chat"
                    onClicked: view.model.startNewChat()
                }
            }

            LocalOnlyModeIndicatorPill {
                id: pill
                objectName: "kiv.chats.localOnlyPill"
                anchors { top: parent.top; right: parent.right; topMargin: 12; rightMargin: 12 }
                theme: view.theme
                isOn: view.model.localOnlyMode
                onTapped: view.model.openSecuritySettings()
            }
        }
    }

    StagedForgePipeline {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: view.pipelineInset }
        enabled: false
    }
}
