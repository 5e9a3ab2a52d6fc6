import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The trailing side of the title bar: the cost of the chosen window with
// its menu, the gateway's status pill, the update and bug buttons, the
// developer toggle (only where developer mode is unlocked) and the theme
// swatches.
Item {
    id: trailing

    required property QtObject accessory
    required property QtObject theme
    signal bugReportRequested()

    readonly property color secondary: theme.textSecondary
    readonly property color primary: theme.isLight ? "black" : "white"

    width: 360
    height: 48

    Row {
        id: row
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 12

        Item {
            id: costButton
            objectName: "kiv.titlebar.cost"
            width: costText.implicitWidth; height: 22
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: costText
                anchors.verticalCenter: parent.verticalCenter
                text: trailing.accessory.costLabel
                textFormat: Text.PlainText
                font.pixelSize: 12; font.weight: Font.Medium
                color: trailing.secondary
            }
            HoverHandler { id: costHover }
            TapHandler {
                onTapped: {
                    costMenu.active = true
                    costMenu.item.popup(costButton, 0, costButton.height)
                }
            }
            ToolTipText { visible: costHover.hovered && !(costMenu.item !== null && costMenu.item.visible); text: trailing.accessory.costHelp }
            // Made on its first opening: the window's first frame does not show it.
            Loader {
                id: costMenu
                active: false
                sourceComponent: PlainMenu {
                    parent: costButton
                    objectName: "kiv.titlebar.costMenu"
                    Repeater {
                        model: trailing.accessory.costWindows
                        delegate: PlainMenuItem {
                            required property var model
                            text: model.name
                            checkable: true
                            checked: model.checked
                            onTriggered: trailing.accessory.chooseCostWindow(model.name)
                        }
                    }
                }
            }
        }

        Row {
            objectName: "kiv.titlebar.pill"
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                objectName: "kiv.titlebar.pillDot"
                width: 8; height: 8; radius: 4
                anchors.verticalCenter: parent.verticalCenter
                // The status hue moved just far enough toward this theme's
                // ink that the dot reads on the bar.
                color: ThemeKit.legibleIn(trailing.theme.mode, trailing.accessory.pillColor)
            }
            Text {
                objectName: "kiv.titlebar.pillLabel"
                text: trailing.accessory.pillLabel
                textFormat: Text.PlainText
                font.pixelSize: 12; font.weight: Font.Medium
                color: trailing.secondary
                elide: Text.ElideRight
                width: Math.min(implicitWidth, 160)
            }
        }

        Item {
            objectName: "kiv.titlebar.update"
            width: 22; height: 22
            anchors.verticalCenter: parent.verticalCenter
            // Without an update service the button is inert; its tooltip says
            // why. Its glyph stays in the quieter ink, which still reads.
            SymbolIcon {
                anchors.centerIn: parent
                name: "arrow.down.circle"
                size: 13
                color: trailing.accessory.updateAvailable ? "orange" : trailing.secondary
            }
            Rectangle {
                visible: trailing.accessory.updateAvailable
                width: 6; height: 6; radius: 3; color: "orange"
                x: parent.width - 4; y: -2
            }
            HoverHandler { id: updateHover }
            TapHandler { enabled: trailing.accessory.updateChecksAvailable; onTapped: trailing.accessory.checkForUpdates() }
            ToolTipText { visible: updateHover.hovered; text: trailing.accessory.updateHelp }
        }

        Item {
            objectName: "kiv.titlebar.bug"
            width: 22; height: 22
            anchors.verticalCenter: parent.verticalCenter
            SymbolIcon { anchors.centerIn: parent; name: "ladybug.fill"; size: 13; color: trailing.secondary }
            HoverHandler { id: bugHover }
            TapHandler { onTapped: trailing.bugReportRequested() }
            ToolTipText { visible: bugHover.hovered; text: trailing.accessory.bugReportHelp }
        }

        Rectangle {
            id: devToggle
            objectName: "kiv.titlebar.devMode"
            visible: trailing.accessory.devUnlocked
            anchors.verticalCenter: parent.verticalCenter
            width: devLabel.implicitWidth + 16; height: devLabel.implicitHeight + 8
            radius: height / 2
            // Orange moved toward the theme's ink as far as it must to read.
            readonly property color tint: trailing.accessory.devMode ? ThemeKit.legibleIn(trailing.theme.mode, "orange") : trailing.secondary
            color: trailing.accessory.devMode ? Qt.rgba(1, 0.65, 0, 0.18) : Qt.rgba(trailing.primary.r, trailing.primary.g, trailing.primary.b, 0.05)
            border.width: 0.5
            border.color: trailing.accessory.devMode ? Qt.rgba(1, 0.65, 0, 0.5) : Qt.rgba(trailing.primary.r, trailing.primary.g, trailing.primary.b, 0.15)
            Row {
                id: devLabel
                anchors.centerIn: parent
                spacing: 4
                SymbolIcon { name: "eye"; size: 11; bold: true; color: devToggle.tint }
                SymbolIcon { name: "hammer.fill"; size: 11; bold: true; color: devToggle.tint }
            }
            HoverHandler { id: devHover }
            TapHandler { onTapped: trailing.accessory.toggleDevMode() }
            ToolTipText { visible: devHover.hovered; text: trailing.accessory.devModeHelp }
        }

        Row {
            spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: trailing.accessory.swatches
                delegate: Rectangle {
                    id: swatch
                    required property var model
                    objectName: "kiv.titlebar.swatch." + model.mode
                    width: 12; height: 12; radius: 6
                    // The swatch shows its theme's ground, as Settings' do; a
                    // ring in this theme's ink marks it on the bar, whichever
                    // look either has.
                    color: model.color
                    scale: model.current ? 1.2 : 1.0
                    border.width: model.current ? 2 : 1
                    border.color: model.current ? trailing.primary : trailing.secondary
                    HoverHandler { id: swatchHover }
                    TapHandler { onTapped: trailing.accessory.chooseTheme(swatch.model.mode) }
                    ToolTipText { visible: swatchHover.hovered; text: swatch.model.help }
                }
            }
        }
    }
}
