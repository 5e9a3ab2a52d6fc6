import QtQuick
import Kiv.Theme
import Kiv.AppKit
import Kiv.Dock

// The edge dock: a rounded strip of app tiles along one edge of the item it
// fills. With auto-hide a thin trigger zone on the edge reveals the strip
// and a stay-open band hides it again shortly after the pointer leaves;
// icons near the pointer magnify; a long strip scrolls; the tiles share an
// edit mode. The dock reads no setting and stores nothing: it reports
// through its actions (functions; the optional ones may be null).
Item {
    id: dock

    // A list model of the apps in dock order, each row with the roles `id`,
    // `displayName` and `icon`; it offers `count` and `get(row)`.
    property var apps: null
    property string activeAppID: ""
    property string position: "left"
    property real iconSize: 20
    property bool autoHide: true
    property real magnification: 1.6
    property var selectAction: function (appID) { }
    property var reorderAction: null
    property var removeAction: null
    property var submitToStoreAction: null
    property string recentlyInstalledID: ""

    property bool isEditing: false
    readonly property alias dockState: revealState

    readonly property string edge: DockKit.normalizedPosition(position)
    readonly property real clampedIconSize: DockKit.clampIconSize(iconSize)
    readonly property real clampedMagnification: DockKit.clampMagnification(magnification)
    readonly property bool vertical: edge === "left" || edge === "right"
    readonly property point hideOffset: DockKit.hideOffset(clampedIconSize, edge, autoHide, revealState.isRevealed)
    readonly property int appCount: apps ? apps.count : 0
    readonly property var theme: ThemeEnvironment.theme

    visible: edge !== "hidden"

    DockState {
        id: revealState
        environment: AppKit
    }

    // A dock that hides makes its tiles the first time it shows: at rest it
    // sits off the edge, and its tiles are most of the window's objects.
    property bool tilesMade: false
    property bool revealSynced: false
    readonly property bool tilesShown: revealSynced && (!autoHide || revealState.isRevealed)
    onTilesShownChanged: if (tilesShown) tilesMade = true

    function syncReveal() {
        revealState.syncReveal(autoHide)
    }
    Component.onCompleted: {
        syncReveal()
        revealSynced = true
    }
    onAutoHideChanged: syncReveal()
    onPositionChanged: syncReveal()

    function handleHover(point, hovered) {
        stayOpenBand.pointerAt("tiles", stack, point, hovered)
        if (!hovered) {
            revealState.setCursor(undefined)
            return
        }
        revealState.reveal()
        if (clampedMagnification > 1)
            revealState.setCursor((vertical ? point.y : point.x) - DockKit.dockPadding)
    }

    function tileScale(index) {
        return DockKit.magnifiedScale(DockKit.estimatedIconCenter(index, clampedIconSize, edge), revealState.cursorAlongAxis,
                                      clampedIconSize, clampedMagnification)
    }

    function appIDs() {
        var ids = []
        for (var row = 0; row < appCount; ++row)
            ids.push(apps.get(row).id)
        return ids
    }

    function dropped(draggedID, targetID) {
        reorderAction(DockKit.reorder(appIDs(), draggedID, targetID))
    }

    function moved(appID, delta) {
        var order = DockKit.moveBy(appIDs(), appID, delta)
        if (order !== null)
            reorderAction(order)
    }

    DockHoverBand {
        id: stayOpenBand
        objectName: "dockStayOpenBand"
        visible: dock.autoHide && dock.visible
        width: dock.vertical ? DockKit.stayOpenBandThickness : dock.width
        height: dock.vertical ? dock.height : DockKit.stayOpenBandThickness
        x: dock.edge === "right" ? dock.width - width : 0
        y: dock.edge === "bottom" ? dock.height - height : 0
        onHoverChanged: function (inside) {
            if (!visible)
                return
            if (inside)
                revealState.cancelPendingHide()
            else
                revealState.scheduleHide(DockKit.hideDelaySeconds)
        }
    }

    // Takes the pointer over its whole area, behind the strip (above the
    // band, which hears of it through `pointerAt`).
    Item {
        id: triggerZone
        objectName: "dockTriggerZone"
        visible: dock.autoHide && dock.visible
        width: dock.vertical ? DockKit.triggerSize : dock.width
        height: dock.vertical ? dock.height : DockKit.triggerSize
        x: dock.edge === "right" ? dock.width - width : 0
        y: dock.edge === "bottom" ? dock.height - height : 0
        HoverHandler {
            blocking: false
            onHoveredChanged: {
                if (hovered)
                    revealState.reveal()
                stayOpenBand.pointerAt("trigger", triggerZone, point.position, hovered)
            }
        }
    }

    // The strip with its outer margin (top, leading, bottom, trailing):
    // left (49, 4, 50, 0), right (49, 0, 50, 4), top (4, 8, 0, 8),
    // bottom (0, 8, 4, 8).
    Item {
        id: stripFrame
        objectName: "dockStripFrame"
        readonly property real marginTop: dock.vertical ? 49 : (dock.edge === "top" ? 4 : 0)
        readonly property real marginBottom: dock.vertical ? 50 : (dock.edge === "bottom" ? 4 : 0)
        readonly property real marginLeading: dock.edge === "left" ? 4 : (dock.vertical ? 0 : 8)
        readonly property real marginTrailing: dock.edge === "right" ? 4 : (dock.vertical ? 0 : 8)
        width: strip.width + marginLeading + marginTrailing
        height: strip.height + marginTop + marginBottom
        x: dock.edge === "right" ? dock.width - width : (dock.vertical ? 0 : (dock.width - width) / 2)
        y: dock.edge === "bottom" ? dock.height - height : (dock.vertical ? (dock.height - height) / 2 : 0)

        property real offsetX: dock.hideOffset.x
        property real offsetY: dock.hideOffset.y
        // At rest past the window's side edge only the strip's rim and
        // shadow reach in: the tiles, outside to within a pixel, are left
        // undrawn (a subtree at no opacity is not drawn, and keeps its
        // layout and its handlers). The tiles' own margins are clear.
        readonly property bool tilesOutsideTheWindow: {
            if (!dock.vertical || dock.hideOffset.x === 0 || offsetX !== dock.hideOffset.x || !(dock.Window.width > 0))
                return false
            const left = dock.mapToItem(null, 0, 0).x + x + offsetX + strip.x + tiles.x
            return left + tiles.width <= 1 || left >= dock.Window.width - 1
        }
        Behavior on offsetX { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Behavior on offsetY { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        transform: Translate { x: stripFrame.offsetX; y: stripFrame.offsetY }

        HoverHandler {
            id: stripHover
            blocking: false
            onHoveredChanged: {
                if (hovered)
                    revealState.reveal()
                else
                    revealState.setCursor(undefined)
                stayOpenBand.pointerAt("strip", stripFrame, point.position, hovered)
            }
            onPointChanged: if (hovered) stayOpenBand.pointerAt("strip", stripFrame, point.position, true)
        }

        Item {
            id: strip
            objectName: "dockStrip"
            x: stripFrame.marginLeading
            y: stripFrame.marginTop
            // The frame the dock fills is the window's content area: a strip
            // longer than it scrolls instead of running past the window.
            readonly property real maxLength: DockKit.stripMaxLength(dock.edge, dock.width, dock.height)
            width: dock.vertical ? scroller.width : Math.min(scroller.contentWidth, maxLength)
            height: dock.vertical ? Math.min(scroller.contentHeight, maxLength) : scroller.height

            BoxGlow {
                anchors.fill: background
                anchors.topMargin: 6
                anchors.bottomMargin: -6
                glowRadius: 9
                color: Qt.rgba(0, 0, 0, 0.33)
                cornerRadius: background.radius + glowRadius
                z: -1
            }

            VisualEffect {
                id: blurBehind
                anchors.fill: parent
                visible: dock.theme.mode === "glass"
                material: dock.theme.material
                appearance: dock.theme.appearance
                radius: dock.theme.radiusLoose
            }

            Rectangle {
                id: background
                objectName: "dockBackground"
                anchors.fill: parent
                radius: dock.theme.radiusLoose
                color: dock.theme.barBackground
                border.width: 0.5
                border.color: dock.theme.cardStroke
            }

            Flickable {
                id: scroller
                objectName: "dockScroller"
                clip: true
                opacity: stripFrame.tilesOutsideTheWindow ? 0 : 1
                width: dock.vertical ? stack.width : parent.width
                height: dock.vertical ? parent.height : stack.height
                contentWidth: stack.width
                contentHeight: stack.height
                flickableDirection: dock.vertical ? Flickable.VerticalFlick : Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                onContentYChanged: if (dock.vertical) revealState.applyScrollDelta(-contentY)
                onContentXChanged: if (!dock.vertical) revealState.applyScrollDelta(-contentX)

                Item {
                    id: stack
                    objectName: "dockStack"
                    width: tiles.width + 2 * DockKit.dockPadding
                    height: tiles.height + 2 * DockKit.dockPadding

                    HoverHandler {
                        id: stackHover
                        blocking: false
                        onPointChanged: dock.handleHover(point.position, hovered)
                        onHoveredChanged: dock.handleHover(point.position, hovered)
                    }

                    Grid {
                        id: tiles
                        x: DockKit.dockPadding
                        y: DockKit.dockPadding
                        columns: dock.vertical ? 1 : Math.max(1, dock.appCount)
                        spacing: DockKit.iconSpacing
                        horizontalItemAlignment: Grid.AlignHCenter
                        verticalItemAlignment: Grid.AlignVCenter

                        Repeater {
                            model: dock.tilesMade ? dock.apps : null
                            delegate: DockIconView {
                                required property var model
                                required property int index
                                objectName: "dockTile_" + model.id
                                appID: model.id
                                displayName: model.displayName
                                icon: model.icon
                                isActive: dock.activeAppID !== "" && model.id === dock.activeAppID
                                iconSize: dock.clampedIconSize
                                position: dock.edge
                                magnifiedScale: dock.tileScale(index)
                                Behavior on magnifiedScale { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
                                isEditing: dock.isEditing
                                arrivalPulse: dock.recentlyInstalledID !== "" && model.id === dock.recentlyInstalledID
                                tapAction: function () { dock.selectAction(model.id) }
                                dropAction: dock.reorderAction ? function (draggedID) { dock.dropped(draggedID, model.id) } : null
                                removeAction: dock.removeAction ? function () { dock.removeAction(model.id) } : null
                                submitAction: dock.submitToStoreAction && DockKit.isDraft(model.id)
                                              ? function () { dock.submitToStoreAction(model.id) } : null
                                toggleEditModeAction: function () { dock.isEditing = !dock.isEditing }
                                moveByAction: dock.reorderAction ? function (delta) { dock.moved(model.id, delta) } : null
                            }
                        }
                    }
                }
            }
        }
    }
}
