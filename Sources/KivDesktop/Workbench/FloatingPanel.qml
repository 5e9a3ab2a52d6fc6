import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// A card over the window that the person moves by its title bar, resizes
// from its bottom corners and closes with its button, the scrim or Escape.
// It opens centred at `defaultSize` each time the presenter raises
// `isPresented`; closing fades it out and then asks the presenter to lower
// the flag (`presentationEnded`). Children become the card's content.
Item {
    id: panel

    property string title
    property string titleIcon
    property bool isPresented: false
    property size defaultSize: Qt.size(880, 640)
    property size minSize: Qt.size(480, 360)
    property real snapDistance: 80
    // Shown in the title bar before the close button.
    property Component trailingTitleContent: null
    // How far below the panel's own bottom the scrim still reaches, for a
    // panel raised above the strip while the page under the strip dims too.
    property real scrimBottomExtent: 0
    property QtObject theme: ThemeEnvironment.theme
    default property alias content: body.data
    readonly property alias card: card
    readonly property alias layout: layout
    property bool appeared: false
    readonly property size drawnSize: layout.drawnSize(Qt.size(width, height))
    readonly property string mode: theme ? theme.mode : "black"

    signal presentationEnded

    visible: isPresented

    FloatingPanelState {
        id: layout
        defaultSize: panel.defaultSize
        minSize: panel.minSize
        snapDistance: panel.snapDistance
    }

    onIsPresentedChanged: isPresented ? appear() : (appeared = false)
    Component.onCompleted: if (isPresented) appear()

    function appear() {
        layout.reset()
        appeared = true
        // The keyboard leaves whatever had it behind the panel, so no key
        // typed here reaches a control the panel covers; taken once the
        // panel is shown, since a hidden card cannot hold it.
        Qt.callLater(takeKeyboard)
    }

    function dismiss() {
        if (!appeared)
            return
        appeared = false
        Workbench.after(160, panel, function () { panel.presentationEnded() })
    }

    function takeKeyboard() {
        if (panel.appeared && panel.visible && !holds(panel.Window.activeFocusItem))
            card.forceActiveFocus()
    }

    // The longest walk along the window's focus chain in search of the
    // card's first control.
    readonly property int focusChainLimit: 500

    function holds(item) {
        for (var at = item; at; at = at.parent)
            if (at === card)
                return true
        return false
    }

    // Popups and dialogs show above the panel, in the window's overlay, and
    // another panel open at once keeps what it holds.
    function abovePanel(item) {
        for (var at = item; at; at = at.parent)
            if (String(at).startsWith("QQuickOverlay") || at.floatingPanelCard === true)
                return true
        return false
    }

    // The keyboard never goes to a control the panel covers: Tab past the
    // card's last control, or the window's focus coming back to what had it
    // before the panel, brings it round to the card's first control.
    function keepKeyboard() {
        var item = panel.Window.activeFocusItem
        if (!panel.appeared || !panel.visible || !item || holds(item) || abovePanel(item))
            return
        // Keys that fell to the window (a field that ended went away with
        // them) stay with the card, in no control the person did not pick.
        if (item === panel.Window.contentItem) {
            card.forceActiveFocus()
            return
        }
        for (var step = 0; item && step < focusChainLimit; ++step) {
            item = item.nextItemInFocusChain(true)
            if (item && holds(item)) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        card.forceActiveFocus()
    }

    Connections {
        target: panel.Window.window
        enabled: panel.appeared
        function onActiveFocusItemChanged() { panel.keepKeyboard() }
    }

    // The standard cancel action while the panel shows.
    Shortcut {
        objectName: panel.objectName + ".escape"
        sequence: "Esc"
        enabled: panel.isPresented && panel.appeared
        onActivated: panel.dismiss()
    }

    Rectangle {
        objectName: panel.objectName + ".scrim"
        anchors.fill: parent
        anchors.bottomMargin: -panel.scrimBottomExtent
        color: Qt.rgba(0, 0, 0, 0.18)
        MouseArea {
            anchors.fill: parent
            onClicked: panel.dismiss()
        }
    }

    Item {
        id: card
        objectName: panel.objectName + ".card"
        width: panel.drawnSize.width
        height: panel.drawnSize.height
        x: (panel.width - width) / 2 + layout.offset.x
        y: (panel.height - height) / 2 + layout.offset.y
        scale: panel.appeared ? 1 : 0.94
        opacity: panel.appeared ? 1 : 0
        Behavior on scale { NumberAnimation { duration: panel.appeared ? 180 : 160; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: panel.appeared ? 180 : 160; easing.type: Easing.InOutQuad } }
        Behavior on x { enabled: layout.isSnapping; SpringAnimation { spring: 3.5; damping: 0.3 } }
        Behavior on y { enabled: layout.isSnapping; SpringAnimation { spring: 3.5; damping: 0.3 } }

        readonly property bool floatingPanelCard: true

        // A click on the card stays on the card, and so does a key its
        // content leaves.
        MouseArea { anchors.fill: parent }
        Keys.onPressed: event => event.accepted = true

        BoxGlow {
            anchors.fill: cardFace
            anchors.topMargin: 12
            anchors.bottomMargin: -12
            glowRadius: 32
            cornerRadius: cardFace.radius + glowRadius
            color: Qt.rgba(0, 0, 0, 0.4)
        }

        Rectangle {
            id: cardFace
            anchors.fill: parent
            radius: panel.theme ? panel.theme.radiusLoose : 16
            clip: true
            color: "transparent"

            // Glass: the backdrop under the card surface at 40 %; otherwise
            // the card surface at 96 % over the window's own colour.
            VisualEffect {
                anchors.fill: parent
                radius: parent.radius
                visible: panel.mode === "glass"
                material: panel.theme ? panel.theme.material : 13
                appearance: panel.theme ? panel.theme.appearance : ""
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                visible: panel.mode !== "glass"
                color: panel.theme ? panel.theme.opaqueBackground : "black"
                opacity: 0.96
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: panel.theme ? panel.theme.cardBackground : "transparent"
                opacity: panel.mode === "glass" ? 0.4 : 0.96
            }

            Column {
                anchors.fill: parent
                spacing: 0

                Item {
                    id: titleBar
                    objectName: panel.objectName + ".titleBar"
                    width: parent.width
                    height: titleRow.implicitHeight + 24

                    Rectangle { anchors.fill: parent; color: panel.theme ? panel.theme.opaqueBackground : "black" }
                    Rectangle { anchors.fill: parent; color: panel.theme ? panel.theme.cardBackground : "transparent" }

                    MouseArea {
                        id: mover
                        objectName: panel.objectName + ".mover"
                        property point start
                        property bool moving: false
                        anchors.fill: parent
                        onPressed: function (mouse) {
                            start = mapToItem(null, mouse.x, mouse.y)
                            moving = false
                        }
                        onPositionChanged: function (mouse) {
                            var at = mapToItem(null, mouse.x, mouse.y)
                            var dx = at.x - start.x, dy = at.y - start.y
                            if (!moving && Math.abs(dx) < 1 && Math.abs(dy) < 1)
                                return
                            moving = true
                            layout.drag(Qt.point(dx, dy))
                        }
                        onReleased: if (moving) layout.endDrag()
                    }

                    Row {
                        id: titleRow
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
                        spacing: 10

                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: panel.titleIcon
                            size: 13
                            color: panel.theme ? panel.theme.textSecondary : "gray"
                        }
                        GradientText {
                            objectName: panel.objectName + ".title"
                            anchors.verticalCenter: parent.verticalCenter
                            text: panel.title
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            colors: panel.theme ? panel.theme.textPrimary : ["white", "white"]
                        }
                    }
                    Row {
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        spacing: 10
                        Loader {
                            anchors.verticalCenter: parent.verticalCenter
                            active: panel.trailingTitleContent !== null
                            sourceComponent: panel.trailingTitleContent
                        }
                        Item {
                            id: closeButton
                            objectName: panel.objectName + ".close"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: panel.mode === "white" ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.06)
                            }
                            SymbolIcon {
                                anchors.centerIn: parent
                                name: "xmark"
                                size: 10
                                bold: true
                                color: panel.theme ? panel.theme.textSecondary : "gray"
                            }
                            MouseArea {
                                id: closeArea
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: panel.dismiss()
                            }
                            ToolTip.visible: closeArea.containsMouse
                            ToolTip.delay: 800
                            ToolTip.text: "Close"
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: 1
                    color: panel.theme ? panel.theme.cardStroke : "transparent"
                }

                Item {
                    id: body
                    objectName: panel.objectName + ".body"
                    width: parent.width
                    height: parent.height - titleBar.height - 1
                    clip: true
                }
            }

            Repeater {
                model: ["leading", "trailing"]
                delegate: Item {
                    id: grip
                    required property string modelData
                    readonly property bool leading: modelData === "leading"
                    objectName: panel.objectName + ".grip." + modelData
                    width: 22
                    height: 22
                    x: leading ? 0 : cardFace.width - width
                    y: cardFace.height - height

                    SymbolIcon {
                        anchors { bottom: parent.bottom; bottomMargin: 4 }
                        x: grip.leading ? 4 : grip.width - width - 4
                        name: grip.leading ? "arrow.down.left" : "arrow.down.right"
                        size: 9
                        bold: true
                        color: panel.theme ? panel.theme.textSecondary : "gray"
                    }
                    MouseArea {
                        property point start
                        property bool resizing: false
                        anchors.fill: parent
                        cursorShape: grip.leading ? Qt.SizeBDiagCursor : Qt.SizeFDiagCursor
                        onPressed: function (mouse) {
                            start = mapToItem(null, mouse.x, mouse.y)
                            resizing = false
                        }
                        onPositionChanged: function (mouse) {
                            var at = mapToItem(null, mouse.x, mouse.y)
                            var dx = at.x - start.x, dy = at.y - start.y
                            if (!resizing && Math.abs(dx) < 1 && Math.abs(dy) < 1)
                                return
                            resizing = true
                            layout.resizeFrom(grip.modelData, Qt.point(dx, dy))
                        }
                        onReleased: if (resizing) layout.endResize()
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "transparent"
                border.width: 0.5
                border.color: panel.theme ? panel.theme.cardStroke : "transparent"
            }
        }
    }
}
