import QtQuick
import Kiv.Theme
import Kiv.AppKit

// The app switcher's HUD: a row of app tiles over the work area, shown while
// a switching session runs. Hidden, it lets every click through.
Item {
    id: hud

    required property QtObject controller

    property real iconSize: 44
    property real iconSpacing: 10
    property real tilePadding: 6
    property real stackHorizontalPadding: 18
    property real stackVerticalPadding: 14
    property real hudHorizontalInset: 80
    property real magnificationRadius: 2.5
    property real magnificationMaxScale: 1.45
    // The pointer's x in the row's coordinates while it is over the row.
    property var cursorX: undefined

    readonly property var theme: ThemeEnvironment.theme
    readonly property real tileWidth: iconSize + 2 * tilePadding
    readonly property color panelColor: theme && theme.isLight ? Qt.rgba(1, 1, 1, 0.82) : Qt.rgba(0.12, 0.12, 0.12, 0.82)
    // The highlighted tile's glyph and name: the theme's dot, which reads on
    // the panel's light or dark grey as on the theme's own surfaces.
    readonly property color activeTint: theme ? theme.dotColor : "gray"

    // 1 away from the pointer; up to magnificationMaxScale right under it.
    function magnification(index) {
        if (cursorX === undefined)
            return 1
        var centre = stackHorizontalPadding + index * (tileWidth + iconSpacing) + tileWidth / 2
        var d = Math.abs(centre - cursorX) / Math.max(1, iconSize) / magnificationRadius
        return 1 + (magnificationMaxScale - 1) * Math.max(0, 1 - d * d)
    }

    // The name split at its first space after the first character.
    function tileTitle(name) {
        var space = name.indexOf(" ", 1)
        return space > 0 ? name.substring(0, space) + "\n" + name.substring(space + 1) : name
    }

    function borderColor() {
        switch (theme ? theme.mode : "black") {
        case "white": return Qt.rgba(0, 0, 0, 0.06)
        case "glass": return Qt.rgba(1, 1, 1, 0.06)
        case "jetBlack": return Qt.rgba(1, 1, 1, 0.12)
        default: return Qt.rgba(1, 1, 1, 0.04)
        }
    }

    enabled: controller.isVisible
    visible: controller.isVisible

    MouseArea {
        objectName: "appSwitcherBackdrop"
        anchors.fill: parent
        onClicked: hud.controller.cancelSession()
    }

    Rectangle {
        id: panel
        objectName: "appSwitcherPanel"
        anchors.centerIn: parent
        width: Math.min(row.width, Math.max(280, hud.width - 2 * hud.hudHorizontalInset))
        height: row.height
        radius: hud.theme ? hud.theme.radiusLoose : 14
        color: hud.panelColor
        border.width: 0.5
        border.color: hud.borderColor()
        opacity: hud.controller.isVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        // No behind-window blur on X11: the material is a translucent tint.
        layer.enabled: hud.controller.isVisible
        layer.effect: SoftShadow {
            color: Qt.rgba(0, 0, 0, 0.33)
            radius: 24
            samples: 49
            horizontalOffset: 0
            verticalOffset: 10
            transparentBorder: true
        }

        // Clicks on the panel outside the tiles stay here.
        MouseArea { anchors.fill: parent }

        Flickable {
            id: scroller
            anchors.fill: parent
            contentWidth: row.width
            contentHeight: row.height
            clip: true
            flickableDirection: Flickable.HorizontalFlick

            Row {
                id: row
                objectName: "appSwitcherRow"
                spacing: hud.iconSpacing
                leftPadding: hud.stackHorizontalPadding
                rightPadding: hud.stackHorizontalPadding
                topPadding: hud.stackVerticalPadding
                bottomPadding: hud.stackVerticalPadding

                HoverHandler {
                    id: hover
                    onPointChanged: hud.cursorX = hovered ? point.position.x : undefined
                    onHoveredChanged: if (!hovered) hud.cursorX = undefined
                }

                Repeater {
                    model: hud.controller.apps
                    delegate: Column {
                        id: tile
                        required property var model
                        required property int index
                        readonly property bool active: index === hud.controller.highlightIndex
                        readonly property real magnification: hud.magnification(index)
                        objectName: "appSwitcherTile" + index
                        width: hud.tileWidth
                        spacing: 6

                        Item {
                            width: hud.tileWidth
                            height: hud.iconSize + hud.tilePadding
                            Rectangle {
                                objectName: "appSwitcherWell"
                                x: hud.tilePadding / 2 + (hud.tileWidth - hud.tilePadding - hud.iconSize) / 2
                                y: hud.tilePadding / 2
                                width: hud.iconSize
                                height: hud.iconSize
                                radius: hud.theme ? hud.theme.radiusStandard : 8
                                color: tile.active && hud.theme ? Qt.rgba(hud.theme.dotColor.r, hud.theme.dotColor.g, hud.theme.dotColor.b, 0.15) : "transparent"
                                border.width: tile.active ? 2 : 0
                                border.color: tile.active && hud.theme ? hud.theme.dotColor : "transparent"
                                transformOrigin: Item.Bottom
                                scale: tile.magnification
                                Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }

                                KivAppIcon {
                                    anchors.centerIn: parent
                                    width: 0.55 * hud.iconSize
                                    height: width
                                    icon: tile.model.icon
                                    size: 0.55 * hud.iconSize
                                    weight: Font.Normal
                                    objectName: "appSwitcherGlyph"
                                    color: tile.active ? hud.activeTint : (hud.theme ? hud.theme.textSecondary : "gray")
                                }
                            }
                        }

                        Text {
                            objectName: "appSwitcherTitle"
                            width: hud.tileWidth
                            horizontalAlignment: Text.AlignHCenter
                            text: hud.tileTitle(tile.model.displayName)
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: tile.active ? hud.activeTint : (hud.theme ? hud.theme.textSecondary : "gray")
                        }

                        TapHandler {
                            onTapped: hud.controller.selectAndCommit(tile.index)
                        }
                    }
                }
            }
        }

        // Keeps the highlighted tile in the middle of the visible row.
        Connections {
            target: hud.controller
            function onHighlightIndexChanged() {
                var centre = hud.stackHorizontalPadding + hud.controller.highlightIndex * (hud.tileWidth + hud.iconSpacing) + hud.tileWidth / 2
                var target = Math.max(0, Math.min(centre - scroller.width / 2, row.width - scroller.width))
                scrollAnimation.to = target
                scrollAnimation.restart()
            }
        }
        NumberAnimation { id: scrollAnimation; target: scroller; property: "contentX"; duration: 150; easing.type: Easing.OutQuad }
    }
}
