import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.AppKit
import Kiv.Dock

// Every installed app as a round tile in a grid; a click puts the app in
// front and then asks for the sheet to close, also when the app host kept
// another app in front. The list is loaded anew each time the sheet shows
// and follows installs and removals while it does.
Item {
    id: sheet

    required property QtObject model
    required property QtObject appHost
    property QtObject theme: ThemeEnvironment.theme
    readonly property string mode: theme ? theme.mode : "black"
    readonly property var apps: model ? model.apps : []

    signal dismissRequested

    objectName: "kiv.launchpad"
    Component.onCompleted: if (model) model.reload()

    Rectangle {
        anchors.fill: parent
        visible: sheet.mode !== "glass"
        color: sheet.theme ? sheet.theme.canvasBackground : "black"
    }

    Flickable {
        id: scroller
        objectName: "kiv.launchpad.grid"
        anchors.fill: parent
        visible: sheet.apps.length > 0
        contentWidth: width
        contentHeight: grid.height + 64
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Adaptive columns between 100 and 120 wide, 20 apart.
        readonly property real room: width - 64
        readonly property int columns: Math.max(1, Math.floor((room + 20) / 120))
        readonly property real columnWidth: Math.min(120, (room - 20 * (columns - 1)) / columns)

        Grid {
            id: grid
            y: 32
            anchors.horizontalCenter: parent.horizontalCenter
            columns: scroller.columns
            columnSpacing: 20
            rowSpacing: 24

            Repeater {
                model: sheet.apps
                delegate: Item {
                    id: tile
                    required property var modelData
                    readonly property bool isActive: sheet.appHost !== null && sheet.appHost.activeAppID === modelData.id
                    // The theme's dot marks the open app: it reads on the sheet in every theme.
                    readonly property color accent: sheet.theme.dotColor
                    readonly property color tint: isActive ? accent : sheet.theme.textSecondary
                    objectName: "kiv.launchpad.tile." + modelData.id
                    width: scroller.columnWidth
                    height: column.height

                    Column {
                        id: column
                        width: 100
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        scale: hover.containsMouse ? 1.05 : 1
                        Behavior on scale { SpringAnimation { spring: 4; damping: 0.35 } }

                        Item {
                            width: 60
                            height: 60
                            anchors.horizontalCenter: parent.horizontalCenter

                            Rectangle {
                                anchors.centerIn: parent
                                width: 60
                                height: 60
                                radius: 30
                                visible: tile.isActive
                                scale: 1.18
                                color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, sheet.theme.isLight ? 0.25 : 0.55)
                                layer.enabled: tile.isActive
                                layer.effect: SoftBlur { radius: 18 }
                            }
                            VisualEffect {
                                anchors.fill: parent
                                radius: 30
                                material: sheet.mode === "white" ? 7 : sheet.mode === "glass" ? 13 : 21
                                appearance: sheet.theme ? sheet.theme.appearance : ""
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 30
                                visible: tile.isActive
                                color: Qt.rgba(tile.accent.r, tile.accent.g, tile.accent.b, sheet.theme.isLight ? 0.1 : 0.22)
                            }
                            KivAppIcon {
                                anchors.centerIn: parent
                                width: 32
                                height: 32
                                icon: tile.modelData.icon
                                size: 32
                                weight: Font.Normal
                                color: tile.tint
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: 30
                                color: "transparent"
                                border.width: tile.isActive ? 2 : hover.containsMouse ? 1.5 : 1
                                border.color: tile.isActive ? tile.accent : sheet.theme.cardStroke
                            }
                        }
                        Text {
                            objectName: "kiv.launchpad.name." + tile.modelData.id
                            width: 100
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            text: DockKit.stackedTitle(tile.modelData.displayName)
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: tile.tint
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                        }
                    }

                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            sheet.appHost.activate(tile.modelData.id)
                            sheet.dismissRequested()
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "kiv.launchpad.empty"
        anchors.centerIn: parent
        visible: sheet.apps.length === 0
        spacing: 12
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "square.grid.2x2"
            size: 48
            color: sheet.theme ? sheet.theme.textSecondary : "gray"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No modules installed"
            font.pixelSize: 16
            font.weight: Font.Medium
            color: sheet.theme ? sheet.theme.textSecondary : "gray"
        }
    }
}
