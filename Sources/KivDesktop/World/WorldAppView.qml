import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme
import Kiv.World

// The World view: the mesh's globe filling the app area (a transparent
// filler for the first second, so passing through never makes it), with
// the mesh switch, the live counters, the panel and information buttons
// and the mesh data panel laid over its top-leading corner. The globe and
// the device location are modules of their own, loaded when first needed.
Item {
    id: view

    property WorldViewModel model
    readonly property QtObject theme: ThemeEnvironment.theme
    readonly property string themeMode: theme ? theme.mode : "black"
    // What the controls laid over the globe draw in: the theme's own sheet
    // and inks, whichever ground (the White theme's grey, the dark globe)
    // shows beside them.
    readonly property color controlGround: theme ? theme.sheetBackground : "black"
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    // A new globe for a new theme mode or mesh switch.
    readonly property string globeIdentity: themeMode + "-" + (model && model.meshEnabled ? "true" : "false")
    readonly property bool shown: visible && Window.window !== null && Window.window.visible

    objectName: "kiv.world.view"
    clip: true

    onShownChanged: if (model) model.setViewShowing(view, shown)
    onModelChanged: if (model) model.setViewShowing(view, shown)
    Component.onCompleted: if (model) model.setViewShowing(view, shown)
    Component.onDestruction: if (model) model.setViewShowing(view, false)
    onGlobeIdentityChanged: {
        globeLoader.active = false
        globeLoader.active = Qt.binding(() => view.model !== null && view.model.globeReady)
    }

    Rectangle {
        anchors.fill: parent
        color: view.themeMode === "white" ? Qt.rgba(0.92, 0.92, 0.92, 1) : "transparent"
    }

    Loader {
        id: globeLoader
        objectName: "kiv.world.globeLoader"
        anchors.fill: parent
        active: view.model !== null && view.model.globeReady
        source: "qrc:/Kiv/World/WorldGlobePage.qml"
        onLoaded: {
            item.model = Qt.binding(() => view.model)
            item.dark = view.themeMode !== "white"
            item.paused = Qt.binding(() => !view.shown)
        }
    }

    Loader {
        objectName: "kiv.world.locationLoader"
        active: view.model !== null && view.model.locationWanted
        source: "qrc:/Kiv/World/WorldLocationPage.qml"
        onLoaded: item.model = Qt.binding(() => view.model)
    }

    Column {
        id: overlay
        objectName: "kiv.world.overlay"
        anchors { left: parent.left; top: parent.top; leftMargin: 25; topMargin: 40 }
        spacing: 6

        Row {
            objectName: "kiv.world.controls"
            spacing: 8

            MeshSwitch {
                model: view.model
            }

            Rectangle {
                objectName: "kiv.world.counters"
                visible: view.model !== null && view.model.meshEnabled
                width: counterRow.implicitWidth + 24
                height: counterRow.implicitHeight + 16
                anchors.verticalCenter: parent.verticalCenter
                radius: 8
                color: view.controlGround
                border { width: 1; color: view.theme ? view.theme.cardStroke : "transparent" }

                Row {
                    id: counterRow
                    anchors.centerIn: parent
                    spacing: 12
                    StatPill {
                        objectName: "kiv.world.counter.active"
                        caption: "Active"
                        value: view.model ? view.model.activeCount : 1
                        tint: view.model !== null && view.model.connectedCount > 0 ? "#30d158" : "#8e8e93"
                    }
                    StatPill {
                        objectName: "kiv.world.counter.tasks"
                        caption: "Tasks"
                        value: view.model ? view.model.taskCount : 0
                        tint: Qt.rgba(0.4, 0.6, 1.0, 1)
                    }
                    StatPill {
                        objectName: "kiv.world.counter.shared"
                        caption: "Shared"
                        value: view.model ? view.model.sharedCount : 0
                        tint: Qt.rgba(0.6, 0.5, 1.0, 1)
                    }
                    StatPill {
                        objectName: "kiv.world.counter.discovered"
                        caption: "Discovered"
                        value: view.model ? view.model.discoveredCount : 0
                        tint: Qt.rgba(0.5, 0.8, 0.6, 1)
                    }
                }
            }

            AbstractButton {
                id: panelButton
                objectName: "kiv.world.panelButton"
                visible: view.model !== null && view.model.meshEnabled
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool open: view.model !== null && view.model.showDataPanel
                readonly property string tooltip: open ? "Collapse mesh details" : "Expand mesh details"
                padding: 6
                PlainToolTip {
                    visible: panelButton.hovered
                    text: panelButton.tooltip
                }
                onClicked: view.model.showDataPanel = !open
                background: Rectangle { radius: width / 2; color: view.controlGround }
                contentItem: SymbolIcon {
                    name: panelButton.open ? "chevron.up" : "chevron.down"
                    size: 11
                    bold: true
                    color: view.secondary
                }
            }

            AbstractButton {
                objectName: "kiv.world.infoButton"
                anchors.verticalCenter: parent.verticalCenter
                padding: 4
                onClicked: infoSheet.open()
                background: Rectangle { radius: width / 2; color: view.controlGround }
                contentItem: SymbolIcon { name: "info.circle"; size: 13; color: view.secondary }
            }
        }

        Text {
            objectName: "kiv.world.destroyResult"
            visible: text !== ""
            text: view.model ? view.model.destroyResult : ""
            textFormat: Text.PlainText
            color: view.secondary
            font.pixelSize: 10
        }

        MeshDataPanel {
            objectName: "kiv.world.panel"
            visible: view.model !== null && view.model.meshEnabled && view.model.showDataPanel
            model: view.model
            maxHeight: Math.max(120, view.height - overlay.y - y - 16)
        }
    }

    Text {
        objectName: "kiv.world.credit"
        anchors { right: parent.right; bottom: parent.bottom; margins: 8 }
        text: "Earth imagery: NASA Visible Earth"
        color: view.secondary
        font.pixelSize: 9
    }

    MeshInfoSheet {
        id: infoSheet
        room: view
    }
}
