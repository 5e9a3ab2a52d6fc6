import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme

// The card in the theme's sheet ground under the control row: the header (status,
// node id, the discovered-nodes switch, the connection count), then the
// peers, statistics, knowledge, compute, activity and emergency sections.
// Taller than the room it is given, it scrolls, so the emergency section
// stays within reach however many peers there are.
Rectangle {
    id: panel

    property QtObject model
    property real maxHeight: sections.implicitHeight + 20
    readonly property string statusWord: model ? model.statusWord : "offline"
    readonly property color statusColor: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, statusWord === "starting" ? "#ffd60a" : statusWord === "degraded" ? "#ff9f0a" : statusWord === "online" ? "#30d158" : "#8e8e93")

    width: Math.min(260, sections.implicitWidth + 20)
    height: Math.min(sections.implicitHeight + 20, maxHeight)
    radius: 8
    color: ThemeEnvironment.theme.sheetBackground
    border { width: 1; color: ThemeEnvironment.theme.cardStroke }

    // The wheel over the panel is the panel's: the Flickable takes what
    // scrolls it, and what it leaves (at an end, or with nothing to scroll)
    // stops here instead of zooming the globe behind.
    MouseArea {
        objectName: "kiv.world.panel.wheelStop"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => wheel.accepted = true
    }

    Flickable {
        id: scroller
        objectName: "kiv.world.panel.scroller"
        anchors { fill: parent; topMargin: 10; bottomMargin: 10 }
        contentWidth: width
        contentHeight: sections.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        // Shown whenever the sections are taller than the room, so the panel
        // says that more lies below before anyone tries the wheel.
        ScrollBar.vertical: ScrollBar {
            objectName: "kiv.world.panel.scrollBar"
            visible: scroller.interactive
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle {
                implicitWidth: 4
                implicitHeight: 4
                radius: 2
                color: ThemeEnvironment.theme.textSecondary
            }
        }

    Column {
        id: sections
        x: 10
        width: 240
        spacing: 8

        Column {
            objectName: "kiv.world.panel.header"
            width: parent.width
            spacing: 8

            Item {
                width: parent.width
                height: title.implicitHeight
                Row {
                    spacing: 6
                    SymbolIcon { name: "antenna.radiowaves.left.and.right"; size: 10; bold: true; color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(0.3, 0.7, 1.0, 1)) }
                    Text {
                        id: title
                        objectName: "kiv.world.panel.title"
                        text: "Mesh Data"
                        color: ThemeEnvironment.theme.textPrimary[0]
                        font { pixelSize: 10; weight: Font.Bold }
                    }
                }
                Rectangle {
                    objectName: "kiv.world.panel.badge"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: badgeRow.implicitWidth + 12
                    height: badgeRow.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(panel.statusColor.r, panel.statusColor.g, panel.statusColor.b, 0.15)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 6; height: 6; radius: 3; color: panel.statusColor }
                        Text {
                            objectName: "kiv.world.panel.badgeWord"
                            text: panel.statusWord.toUpperCase()
                            textFormat: Text.PlainText
                            color: panel.statusColor
                            font { pixelSize: 8; weight: Font.Bold; family: "monospace" }
                        }
                    }
                }
            }

            Rectangle { width: parent.width; height: 1; color: Qt.rgba(ThemeEnvironment.theme.textPrimary[0].r, ThemeEnvironment.theme.textPrimary[0].g, ThemeEnvironment.theme.textPrimary[0].b, 0.08) }

            Row {
                spacing: 8
                DataLabel { text: "Node ID" }
                Text {
                    objectName: "kiv.world.panel.nodeID"
                    text: panel.model ? panel.model.nodeIDText : "---"
                    textFormat: Text.PlainText
                    color: ThemeEnvironment.theme.textPrimary[0]
                    font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
                }
            }

            Switch {
                id: discoveredSwitch
                objectName: "kiv.world.panel.showDiscovered"
                checked: panel.model !== null && panel.model.showDiscoveredPeers
                onToggled: panel.model.showDiscoveredPeers = checked
                text: "Show Discovered"
                font { pixelSize: 9; weight: Font.Medium }
                padding: 0
                scale: 0.8
                transformOrigin: Item.Left
                ToolTip.visible: hovered
                ToolTip.text: "Show discovered mesh nodes on the globe"
                contentItem: Row {
                    leftPadding: discoveredSwitch.indicator.width + 4
                    spacing: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "eye"; size: 9; color: ThemeEnvironment.theme.textSecondary }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: discoveredSwitch.text
                        textFormat: Text.PlainText
                        font: discoveredSwitch.font
                        color: ThemeEnvironment.theme.textPrimary[0]
                    }
                }
            }

            Row {
                spacing: 8
                DataLabel { text: "Connected" }
                Text {
                    objectName: "kiv.world.panel.connections"
                    text: panel.model ? panel.model.connectionText : "0 peers"
                    textFormat: Text.PlainText
                    color: ThemeEnvironment.theme.textPrimary[0]
                    font { pixelSize: 10; weight: Font.Medium }
                }
            }

            Text {
                objectName: "kiv.world.panel.localNetwork"
                visible: text.length > 0
                width: parent.width
                text: panel.model ? panel.model.localNetworkLine : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.8, 0.35, 1))
                font { pixelSize: 9; weight: Font.Medium }
            }

            Text {
                objectName: "kiv.world.panel.discoveryHint"
                visible: panel.model !== null && panel.model.discoveryHintShown
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Discovered nodes, connecting..."
                color: ThemeEnvironment.theme.textSecondary
                font { pixelSize: 9; italic: true }
            }
        }

        PeersSection {
            width: parent.width
            model: panel.model
        }
        FiguresSections {
            width: parent.width
            model: panel.model
        }
        EmergencySection {
            width: parent.width
            model: panel.model
        }
    }
    }

    onVisibleChanged: if (visible && model) model.readLibrary()
    Component.onCompleted: if (visible && model) model.readLibrary()
}
