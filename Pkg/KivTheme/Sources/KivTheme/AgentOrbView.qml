import QtQuick
import Kiv.Theme

// One agent's orb: the drawing its style dispatches to, wrapped in the
// appearance's saturation, brightness, blur, opacity, scale and glow.
Item {
    id: orb
    property string styleID: ""
    property color color: "white"
    property bool isActive: false
    property string agentID: ""
    property var appearance: OrbKit.defaultAppearance

    readonly property var choice: OrbKit.rendererChoice(styleID, agentID, appearance)
    // An active orb whose renderer is not installed draws its still
    // picture, as an inactive one does.
    readonly property bool showsRenderer: isActive && choice.component !== ""
    // A new branch replaces the drawing, so a renderer starts afresh; the
    // same branch keeps its state across colour, agent and tuning changes.
    readonly property string branch: showsRenderer ? "renderer:" + choice.branch : "still"
    readonly property real effectiveScale: appearance.scale * OrbKit.intrinsicScale(styleID)
    readonly property alias drawing: loader.item
    // The renderer being shown, once loaded; its inputs are bound to it.
    property Item rendererItem: null
    property string loadedBranch: ""

    implicitWidth: 96
    implicitHeight: 96

    onBranchChanged: reload()
    Component.onCompleted: reload()

    function reload() {
        if (loadedBranch === branch)
            return
        loadedBranch = branch
        rendererItem = null
        loader.sourceComponent = undefined
        loader.source = ""
        if (showsRenderer)
            loader.source = choice.component
        else
            loader.sourceComponent = stillComponent
    }

    Component {
        id: stillComponent
        Item {
            readonly property alias image: picture
            Image {
                id: picture
                anchors.fill: parent
                source: OrbKit.thumbnailSource(orb.styleID, orb.color, orb.agentID)
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                visible: status === Image.Ready
            }
            StaticOrbThumbnail {
                anchors.fill: parent
                color: orb.color
                visible: picture.status !== Image.Ready
            }
        }
    }

    Item {
        id: content
        anchors.fill: parent
        visible: false
        Loader {
            id: loader
            anchors.fill: parent
            onLoaded: orb.rendererItem = orb.showsRenderer ? item : null
        }
    }

    // The drawing lies in the hidden source the effects below read, which
    // takes no pointer; a drag on the orb reaches a renderer that turns by one.
    // It keeps the pointer once it drags: an enclosing page would otherwise
    // take a vertical drag for a scroll and the orb would not tilt.
    DragHandler {
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        enabled: orb.rendererItem !== null && orb.rendererItem.takesDrags === true
        dragThreshold: enabled ? orb.rendererItem.dragThreshold : 5
        onTranslationChanged: if (active) orb.rendererItem.dragChanged(Qt.point(translation.x, translation.y), centroid.position,
                                                                        Qt.point(centroid.velocity.x, centroid.velocity.y))
        onActiveChanged: if (!active && orb.rendererItem !== null && orb.rendererItem.takesDrags === true) orb.rendererItem.dragEnded()
    }

    Binding { target: orb.rendererItem; property: "color"; value: orb.color }
    Binding { target: orb.rendererItem; property: "isActive"; value: orb.isActive }
    Binding { target: orb.rendererItem; property: "agentID"; value: orb.choice.agentID === undefined ? "" : orb.choice.agentID }
    Binding { target: orb.rendererItem; property: "letter"; value: orb.choice.letter }
    Binding { target: orb.rendererItem; property: "arguments"; value: orb.choice.arguments }

    // A stage that would leave the drawing as it is is skipped: each one
    // draws the whole orb again into a texture of its own, every frame the
    // drawing moves. With the default appearance no stage runs and the orb
    // is drawn once, into the texture its scale and opacity apply to.
    readonly property bool shiftsSaturation: Math.abs(appearance.saturation - 1) > 1e-6
    readonly property bool shiftsBrightness: Math.abs(appearance.brightness - 1) > 1e-6
    readonly property bool blurs: appearance.blur > 0
    readonly property real glowOpacity: OrbKit.glowOpacity(appearance.glow)
    readonly property real glowRadius: OrbKit.glowRadius(appearance.glow)
    readonly property bool glows: glowOpacity > 0 && glowRadius > 0 && effectiveScale > 0
    readonly property bool tunesColour: shiftsSaturation || shiftsBrightness
    readonly property Item colourStage: tunesColour ? tunedColour : content
    readonly property Item tunedDrawing: blurs ? blurred : colourStage

    ColorTune {
        id: tunedColour
        anchors.fill: parent
        source: orb.tunesColour ? content : null
        visible: false
        // Both shift in -1...1, 0 leaving them unchanged.
        saturation: Math.max(-1, Math.min(1, orb.appearance.saturation - 1))
        brightness: Math.max(-1, Math.min(1, orb.appearance.brightness - 1))
    }

    Item {
        id: tuned
        anchors.fill: parent
        scale: orb.effectiveScale
        opacity: orb.appearance.opacity

        SoftShadow {
            anchors.fill: parent
            visible: orb.glows
            source: orb.glows ? orb.tunedDrawing : null
            horizontalOffset: 0
            verticalOffset: 0
            // Drawn inside the scaled item, so the radius is divided by the
            // scale to keep the halo's size on screen.
            radius: orb.effectiveScale > 0 ? orb.glowRadius / orb.effectiveScale : 0
            samples: Math.min(1 + 2 * Math.ceil(radius), 65)
            color: Qt.rgba(orb.color.r, orb.color.g, orb.color.b, orb.color.a * orb.glowOpacity)
        }

        ShaderEffectSource {
            objectName: "orbDrawing"
            anchors.fill: parent
            visible: !orb.glows
            sourceItem: orb.glows ? null : orb.tunedDrawing
            smooth: true
        }

        SoftBlur {
            id: blurred
            anchors.fill: parent
            source: orb.blurs ? orb.colourStage : null
            radius: orb.appearance.blur
            visible: false
        }
    }
}
