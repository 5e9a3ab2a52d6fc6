import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.AppKit
import Kiv.Dock

// One tile of the dock: the app's glyph in the theme's inks with gradient,
// glow and shadows, the active dot and the name in at most two lines. A click opens
// the app (not in edit mode), the context menu offers the tile's actions,
// and a tile dragged onto another reorders the dock. Optional actions are
// null when the dock has none.
Item {
    id: tile

    property string appID
    property string displayName
    property string icon
    property bool isActive: false
    property real iconSize: 20
    property real magnifiedScale: 1
    property string position: "left"
    property var tapAction: null
    property var dropAction: null
    property var removeAction: null
    property var submitAction: null
    property var toggleEditModeAction: null
    property var moveByAction: null
    property bool isEditing: false
    property bool arrivalPulse: false

    property bool isDropTarget: dropArea.containsDrag
    readonly property alias pulsePhase: motion.pulsePhase
    readonly property alias wigglePhase: motion.wigglePhase
    // What the drag system answered to this tile's last drop.
    property int lastDropResult: Qt.IgnoreAction

    readonly property var theme: ThemeEnvironment.theme
    readonly property real slotWidth: DockKit.slotWidth(iconSize, position)
    readonly property real slotHeight: DockKit.slotHeight(iconSize, position)
    readonly property real inset: DockKit.hitZoneInset
    readonly property real iconScale: (pulsePhase * 0.4 + 1) * magnifiedScale
    readonly property bool vertical: position === "left" || position === "right"

    implicitWidth: slotWidth + 2 * inset
    implicitHeight: slotHeight + 2 * inset
    width: implicitWidth
    height: implicitHeight

    Accessible.name: displayName
    Accessible.role: Accessible.Button
    Accessible.selected: isActive

    DockTileMotion {
        id: motion
        environment: AppKit
    }

    onIsEditingChanged: isEditing ? motion.startWiggle() : motion.stopWiggle()
    Component.onCompleted: {
        if (arrivalPulse)
            motion.playArrivalPulse()
    }

    function menuEntries() {
        var entries = [{ text: "Open", symbol: "arrow.up.right.square", action: function () { tile.tapAction() } }]
        if (submitAction)
            entries.push({ text: "Submit to Vir Urodo", symbol: "paperplane", action: function () { tile.submitAction() } })
        if (submitAction || removeAction || toggleEditModeAction)
            entries.push({ separator: true })
        // The registry puts a removed app back at the end of the dock.
        if (removeAction)
            entries.push({ text: "Move to End", symbol: "minus.circle", destructive: true, action: function () { tile.removeAction() } })
        if (toggleEditModeAction)
            entries.push({ text: isEditing ? "Done editing" : "Edit Dock", symbol: isEditing ? "checkmark.circle" : "slider.horizontal.3",
                           action: function () { tile.toggleEditModeAction() } })
        return entries
    }

    function openMenu() {
        menuLoader.active = true
        var menu = menuLoader.item
        while (menu.count > 0)
            menu.takeItem(0).destroy()
        var entries = menuEntries()
        for (var i = 0; i < entries.length; ++i) {
            var entry = entries[i]
            menu.addItem(entry.separator ? separatorComponent.createObject(null)
                                         : menuItemComponent.createObject(null, { text: entry.text, symbol: entry.symbol, destructive: entry.destructive === true,
                                                                                      run: entry.action }))
        }
        menu.popup()
    }

    Component {
        id: menuItemComponent
        MenuItem {
            id: entry
            property string symbol
            property bool destructive: false
            property var run
            onTriggered: run()
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.symbol
                    size: 13
                    color: entryLabel.color
                }
                Text {
                    id: entryLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    color: entry.destructive ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, "#ff3b30") : entry.palette.windowText
                }
            }
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator { objectName: "separator" }
    }

    // Made at the first right click: most tiles never open theirs.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: PlainMenu {
            objectName: "dockTileMenu"
        }
    }

    Item {
        id: face
        anchors.fill: parent
        anchors.margins: tile.inset
        rotation: tile.isEditing ? tile.wigglePhase : 0

        Item {
            id: layout
            anchors.centerIn: parent
            width: tile.slotWidth
            height: tile.slotHeight

            Grid {
                anchors.centerIn: parent
                columns: 1
                spacing: tile.vertical ? 4 : 3
                horizontalItemAlignment: Grid.AlignHCenter

                Row {
                    visible: tile.vertical
                    spacing: 4
                    layoutDirection: tile.position === "right" ? Qt.RightToLeft : Qt.LeftToRight
                    Loader { active: tile.vertical; sourceComponent: iconComponent; anchors.verticalCenter: parent.verticalCenter }
                    Loader { active: tile.vertical; sourceComponent: dotComponent; anchors.verticalCenter: parent.verticalCenter }
                }
                Loader { active: !tile.vertical && tile.position !== "top"; visible: active; sourceComponent: dotComponent }
                Loader { active: !tile.vertical; visible: active; sourceComponent: iconComponent }
                Loader { active: tile.position === "top"; visible: active; sourceComponent: dotComponent }
                Loader { sourceComponent: titleComponent }
            }
        }

        Rectangle {
            objectName: "dropHighlight"
            visible: tile.isDropTarget
            anchors.fill: layout
            anchors.margins: 2
            radius: tile.iconSize * 0.22
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(tile.theme.dotColor.r, tile.theme.dotColor.g, tile.theme.dotColor.b, 0.9)
        }

        Item {
            objectName: "editControls"
            anchors.centerIn: layout
            visible: tile.isEditing

            Rectangle {
                objectName: "removeBadge"
                visible: tile.removeAction !== null
                width: 16; height: 16; radius: 8
                x: tile.iconSize * 0.45 - width / 2
                y: -tile.iconSize * 0.45 - height / 2
                color: "#ff3b30"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.6)
                SymbolIcon { anchors.centerIn: parent; name: "xmark"; size: 9; bold: true; color: ThemeKit.inkOn(parent.color) }
                TapHandler { onTapped: tile.removeAction() }
            }

            Grid {
                objectName: "moveArrows"
                visible: tile.moveByAction !== null
                columns: tile.vertical ? 1 : 2
                spacing: 2
                x: (tile.vertical ? tile.iconSize * 0.55 : 0) - width / 2
                y: (tile.vertical ? 0 : tile.iconSize * 0.55) - height / 2
                Repeater {
                    model: tile.vertical ? [["chevron.up", -1], ["chevron.down", 1]] : [["chevron.left", -1], ["chevron.right", 1]]
                    delegate: Rectangle {
                        objectName: "arrow_" + modelData[0]
                        width: 14; height: 14; radius: 7
                        color: Qt.rgba(0, 0, 0, 0.7)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.4)
                        SymbolIcon { anchors.centerIn: parent; name: modelData[0]; size: 8; bold: true; color: "white" }
                        TapHandler { onTapped: tile.moveByAction(modelData[1]) }
                    }
                }
            }
        }
    }

    Component {
        id: dotComponent
        Rectangle {
            objectName: "activeDot"
            width: 4; height: 4; radius: 2
            color: tile.isActive ? tile.theme.dotColor : "transparent"
        }
    }

    Component {
        id: titleComponent
        Item {
            readonly property string title: DockKit.stackedTitle(tile.displayName)
            readonly property real fontSize: DockKit.titleFontSize(tile.iconSize)
            implicitWidth: tile.isActive ? activeTitle.implicitWidth : plainTitle.implicitWidth
            implicitHeight: tile.isActive ? activeTitle.implicitHeight : plainTitle.implicitHeight
            Text {
                id: plainTitle
                objectName: "tileTitle"
                visible: !tile.isActive
                text: parent.title
                textFormat: Text.PlainText
                maximumLineCount: 2
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: parent.fontSize
                font.weight: Font.DemiBold
                color: tile.theme.textSecondary
            }
            GradientText {
                id: activeTitle
                visible: tile.isActive
                text: parent.title
                font.pixelSize: parent.fontSize
                font.weight: Font.DemiBold
                colors: tile.theme.textPrimary
            }
        }
    }

    Component {
        id: iconComponent
        Item {
            id: iconBox
            objectName: "tileIcon"
            // The software renderer runs no shader effects. On a light theme
            // the glyph is dark, and white added onto it would wash it out.
            readonly property bool additiveHighlight: GraphicsInfo.api !== GraphicsInfo.Software && !tile.theme.isLight
            // Top to bottom, each stop a text ink of the theme, which reads on
            // every surface of it (the strip's included): the active app's in
            // the primary ink, the others easing into the secondary one.
            readonly property var inks: tile.isActive ? tile.theme.textPrimary
                                                      : [tile.theme.textPrimary[0], tile.theme.textSecondary, tile.theme.textSecondary]
            width: tile.iconSize
            height: tile.iconSize
            transform: Scale {
                xScale: tile.iconScale
                yScale: tile.iconScale
                origin.x: tile.position === "left" ? 0 : tile.position === "right" ? iconBox.width : iconBox.width / 2
                origin.y: tile.position === "top" ? 0 : (tile.position === "bottom" || tile.position === "hidden") ? iconBox.height : iconBox.height / 2
            }

            // The blur exists only while the halo shows.
            Loader {
                active: tile.pulsePhase > 0.01
                anchors.centerIn: parent
                sourceComponent: Item {
                    id: halo
                    width: tile.iconSize * 1.6
                    height: width
                    scale: tile.pulsePhase * 0.6 + 1
                    Rectangle {
                        id: haloDisc
                        anchors.fill: parent
                        radius: width / 2
                        color: tile.theme.dotColor
                        opacity: tile.pulsePhase * 0.55
                        visible: false
                    }
                    SoftBlur {
                        anchors.fill: parent
                        source: haloDisc
                        radius: tile.pulsePhase * 18 + 12
                        transparentBorder: true
                    }
                }
            }

            Item {
                id: glyph
                anchors.fill: parent
                visible: false
                KivAppIcon {
                    anchors.centerIn: parent
                    width: drawsImage ? tile.iconSize * 0.95 : implicitWidth
                    height: drawsImage ? tile.iconSize * 0.95 : implicitHeight
                    icon: tile.icon
                    size: tile.iconSize * 0.78
                    weight: Font.DemiBold
                    color: iconBox.inks[0]
                }
            }

            SoftBlur {
                objectName: "glyphGlow"
                anchors.fill: parent
                source: glyph
                radius: tile.isActive ? 6 : 4
                opacity: tile.isActive ? 0.35 : 0.18
                transparentBorder: true
            }

            GradientFill {
                id: mainFill
                anchors.fill: parent
                source: glyph
                visible: false
                gradient: Gradient {
                    GradientStop { position: 0; color: iconBox.inks[0] }
                    GradientStop { position: 0.5; color: iconBox.inks[1] }
                    GradientStop { position: 1; color: iconBox.inks[iconBox.inks.length - 1] }
                }
            }
            SoftShadow {
                id: nearShadow
                anchors.fill: parent
                source: mainFill
                radius: 2
                verticalOffset: 1
                color: Qt.rgba(0, 0, 0, 0.4)
                transparentBorder: true
                visible: false
            }
            SoftShadow {
                id: shadowed
                objectName: "glyphMain"
                anchors.fill: parent
                visible: !iconBox.additiveHighlight
                source: nearShadow
                radius: 6
                verticalOffset: 3
                color: Qt.rgba(0, 0, 0, 0.25)
                transparentBorder: true
            }

            // The top-lit highlight added onto the glyph (which it draws too);
            // without shader effects the glyph goes without it.
            GradientFill {
                id: highlightFill
                anchors.fill: parent
                source: glyph
                visible: false
                start: Qt.point(0, 0)
                end: Qt.point(0, height / 2)
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.85) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
            }
            ShaderEffect {
                objectName: "glyphHighlight"
                anchors.fill: parent
                visible: iconBox.additiveHighlight
                property var source: shadowedPicture
                property var foregroundSource: highlightPicture
                fragmentShader: "qrc:/kiv/theme/shaders/addition.frag.qsb"
            }
            ShaderEffectSource { id: shadowedPicture; anchors.fill: parent; sourceItem: shadowed; visible: false; smooth: true }
            ShaderEffectSource { id: highlightPicture; anchors.fill: parent; sourceItem: highlightFill; visible: false; smooth: true }
        }
    }

    // The whole padded rectangle takes clicks.
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: {
            if (!tile.isEditing)
                tile.tapAction()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.openMenu()
    }

    DragHandler {
        id: dragHandler
        target: dragPreview
        onActiveChanged: {
            if (active) {
                dragPreview.Drag.active = true
                return
            }
            tile.lastDropResult = dragPreview.Drag.drop()
            dragPreview.Drag.active = false
            dragPreview.x = 0
            dragPreview.y = 0
        }
    }

    Rectangle {
        id: dragPreview
        objectName: "dragPreview"
        property string appID: tile.appID
        visible: dragHandler.active
        width: previewLabel.implicitWidth + 20
        height: previewLabel.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(tile.theme.cardBackground.r, tile.theme.cardBackground.g, tile.theme.cardBackground.b, tile.theme.cardBackground.a * 0.92)
        Drag.dragType: Drag.Internal
        Drag.keys: ["text/plain"]
        Drag.mimeData: { "text/plain": tile.appID }
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Drag.source: dragPreview
        GradientText {
            id: previewLabel
            anchors.centerIn: parent
            text: tile.displayName
            font.pixelSize: 12
            font.weight: Font.Medium
            colors: tile.theme.textPrimary
        }
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: function (drop) {
            // A drag inside the window carries its source rather than the
            // text; a drag from elsewhere carries the text.
            var dropped = drop.hasText ? drop.text : (drop.source && drop.source.appID !== undefined ? drop.source.appID : "")
            if (!tile.dropAction || dropped === "" || dropped === tile.appID) {
                drop.accepted = false
                return
            }
            drop.acceptProposedAction()
            var action = tile.dropAction
            Qt.callLater(function () { action(dropped) })
        }
    }
}
