import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.AppKit

// One card of a card canvas: a rounded, shadowed panel with a 28-pt title
// bar that drags it, optional collapse and close buttons, and the app's
// content below. Place it directly in a CardLayout.
Item {
    id: card

    property string title
    property string cardId
    // { kind: "position" | "topLeft" | "topRight" | "center", x, y, width,
    // height }; without a height the card takes its content's height.
    property var defaultPlacement: ({ kind: "topLeft", width: 240, height: 200 })
    // Kept for apps; the card offers no resizing of its own.
    property bool resizable: false
    property bool collapsible: true
    property bool closable: true
    property size minSize: Qt.size(0, 0)
    property var maxSize: undefined
    default property alias content: body.data

    readonly property CardLayoutState layoutState: parent && parent.cardLayoutState !== undefined ? parent.cardLayoutState : null
    readonly property Theme theme: ThemeEnvironment.theme
    property point dragOffset: Qt.point(0, 0)

    readonly property int revision: layoutState ? layoutState.revision : -1
    readonly property bool shown: revision >= 0 && layoutState.isVisible(cardId)
    readonly property bool collapsed: revision >= 0 && layoutState.isCollapsed(cardId)
    readonly property point storedPosition: revision >= 0 ? layoutState.position(cardId) : Qt.point(0, 0)
    readonly property size storedSize: revision >= 0 ? layoutState.size(cardId) : Qt.size(240, 200)
    readonly property bool dragging: layoutState !== null && layoutState.draggingID === cardId
    readonly property bool revealed: revision >= 0 && layoutState.isRevealed(cardId)
    readonly property bool intrinsicHeight: (defaultPlacement.height === undefined || defaultPlacement.height === null) && storedSize.height === 0
    readonly property real titleBarHeight: 28
    readonly property real cornerRadius: 12

    visible: shown
    x: storedPosition.x + dragOffset.x
    y: storedPosition.y + dragOffset.y
    z: revision >= 0 ? layoutState.zIndex(cardId) : 0
    width: Math.max(minSize.width, storedSize.width)
    height: (collapsed || intrinsicHeight) ? column.implicitHeight : Math.max(minSize.height, storedSize.height)
    opacity: revealed ? 1 : 0
    scale: revealed ? 1 : 0.96
    transformOrigin: Item.TopLeft

    // Set once the card has registered, so only later changes animate: a collapse with the theme's standard motion,
    // the entrance reveal with its own spring. A saved layout shows at once.
    property bool settled: false
    readonly property bool animatesReveal: settled && layoutState !== null && !layoutState.loadedFromDisk

    Behavior on height {
        enabled: card.settled
        SpringAnimation { spring: AppKit.standardSpring; damping: AppKit.standardDamping; epsilon: 0.25 }
    }
    Behavior on opacity {
        enabled: card.animatesReveal
        SpringAnimation { spring: AppKit.revealSpring; damping: AppKit.revealDamping; epsilon: 0.005 }
    }
    Behavior on scale {
        enabled: card.animatesReveal
        SpringAnimation { spring: AppKit.revealSpring; damping: AppKit.revealDamping; epsilon: 0.0005 }
    }

    // Registration follows the drawn card: a card closed when the canvas
    // opens registers once it is shown again. A card shown again by a state
    // change registers after that change has been delivered, since
    // registering changes the state every card is drawn from.
    function appear() {
        if (!layoutState || !layoutState.isVisible(cardId))
            return
        layoutState.registerCard(cardId, defaultPlacement)
        settled = true
    }
    onLayoutStateChanged: appear()
    Component.onCompleted: appear()
    onShownChanged: if (shown && settled) Qt.callLater(appear)

    TapHandler {
        objectName: "cardTap"
        onTapped: card.layoutState.bringToFront(card.cardId)
    }

    layer.enabled: true
    layer.effect: SoftShadow {
        color: Qt.rgba(0, 0, 0, 0.33)
        radius: card.dragging ? 12 : 4
        samples: card.dragging ? 25 : 9
        verticalOffset: card.dragging ? 4 : 2
        horizontalOffset: 0
        transparentBorder: true
    }

    Item {
        id: frame
        objectName: "cardFrame"
        anchors.fill: parent
        layer.enabled: true
        layer.effect: AlphaMask {
            maskSource: Rectangle {
                width: frame.width
                height: frame.height
                radius: card.cornerRadius
            }
        }

        // In glass the theme's translucent fill stands in for the blurred
        // material X11 cannot draw; the other modes use the card surface.
        Rectangle {
            objectName: "cardBackground"
            anchors.fill: parent
            color: card.theme.mode === "glass" ? card.theme.contentBackground : card.theme.cardBackground
        }

        Column {
            id: column
            width: parent.width
            spacing: 0

            Item {
                id: titleBar
                objectName: "cardTitleBar"
                width: parent.width
                height: card.titleBarHeight

                DragHandler {
                    id: drag
                    objectName: "cardDrag"
                    target: null
                    dragThreshold: 1
                    onTranslationChanged: {
                        if (!active)
                            return
                        if (card.layoutState.draggingID !== card.cardId) {
                            card.layoutState.draggingID = card.cardId
                            card.layoutState.bringToFront(card.cardId)
                        }
                        card.dragOffset = Qt.point(translation.x, translation.y)
                    }
                    onActiveChanged: {
                        if (active)
                            return
                        var rest = card.layoutState.dropPosition(card.cardId, card.dragOffset)
                        card.layoutState.setPosition(rest, card.cardId)
                        card.dragOffset = Qt.point(0, 0)
                        card.layoutState.draggingID = ""
                    }
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 6

                    GradientText {
                        objectName: "cardTitle"
                        text: card.title
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        colors: card.theme.textPrimary
                        Layout.alignment: Qt.AlignVCenter
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }

                    CardTitleButton {
                        objectName: "collapseButton"
                        visible: card.collapsible
                        symbol: card.collapsed ? "chevron.down" : "chevron.up"
                        toolTipText: card.collapsed ? qsTr("Expand") : qsTr("Collapse")
                        tint: card.theme.textSecondary
                        onClicked: card.layoutState.setCollapsed(!card.layoutState.isCollapsed(card.cardId), card.cardId)
                    }

                    CardTitleButton {
                        objectName: "closeButton"
                        visible: card.closable
                        symbol: "xmark"
                        toolTipText: qsTr("Close")
                        tint: card.theme.textSecondary
                        onClicked: card.layoutState.hide(card.cardId)
                    }
                }
            }

            Item {
                id: bodyHolder
                objectName: "cardBody"
                visible: !card.collapsed
                width: parent.width
                height: visible ? (card.intrinsicHeight ? body.childrenRect.height : Math.max(0, card.height - card.titleBarHeight)) : 0
                clip: true

                Item {
                    id: body
                    anchors.fill: parent
                }
            }
        }
    }

    Rectangle {
        objectName: "cardBorder"
        anchors.fill: parent
        radius: card.cornerRadius
        color: "transparent"
        border.color: card.theme.cardStroke
        border.width: 0.5
    }
}
