import QtQuick
import Kiv.Theme

// A drop shadow under its source: the source's alpha blurred with a
// Gaussian of `radius` pixels in two passes, tinted with `color`, moved by
// the offsets, and the source drawn over it. It takes the properties of a
// drop shadow effect, as a layer's effect or beside a hidden source. Its
// shaders are built with the program, so showing one compiles nothing
// while Kiv runs; any radius uses the same two.
Item {
    id: root

    property var source: null
    property real radius: 4
    // Taken for callers written for a sampled blur; the radius decides.
    property int samples: 9
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    // Whether the shadow may reach past the source's edges; without it the
    // shadow is cut at them, as the source's pixels repeat outwards.
    property bool transparentBorder: false
    property bool cached: false

    readonly property real reach: Math.max(0, Math.min(Math.ceil(radius), 64))
    readonly property real deviation: ThemeKit.blurDeviation(radius)
    readonly property real pad: transparentBorder ? reach + Math.max(Math.abs(horizontalOffset), Math.abs(verticalOffset)) : 0
    readonly property var picture: drawn.texture
    readonly property real frameWidth: Math.max(1, width + 2 * pad)
    readonly property real frameHeight: Math.max(1, height + 2 * pad)
    readonly property vector4d frame: width > 0 && height > 0
        ? Qt.vector4d(-pad / width, -pad / height, frameWidth / width, frameHeight / height)
        : Qt.vector4d(0, 0, 1, 1)

    SourceTexture { id: drawn; item: root.source }

    ShaderEffect {
        id: across
        x: -root.pad
        y: -root.pad
        width: root.frameWidth
        height: root.frameHeight
        visible: false
        layer.enabled: true
        layer.smooth: true
        // The blur's first pass; the second reads only its alpha.
        property var pictureTexture: root.picture
        property vector4d frame: root.frame
        property vector2d pixel: Qt.vector2d(root.width > 0 ? 1 / root.width : 0, 0)
        property real deviation: root.deviation
        property real reach: root.reach
        property real clipped: root.transparentBorder ? 1 : 0
        fragmentShader: "qrc:/kiv/theme/shaders/blur.frag.qsb"
    }

    ShaderEffect {
        objectName: "softShadow"
        x: -root.pad
        y: -root.pad
        width: root.frameWidth
        height: root.frameHeight
        property var source: root.picture
        property var across: across
        property vector4d frame: root.frame
        property vector2d pixel: Qt.vector2d(0, 1 / root.frameHeight)
        property vector2d offset: Qt.vector2d(root.horizontalOffset / root.frameWidth, root.verticalOffset / root.frameHeight)
        property real deviation: root.deviation
        property real reach: root.reach
        property vector4d tint: Qt.vector4d(root.color.r * root.color.a, root.color.g * root.color.a, root.color.b * root.color.a, root.color.a)
        property real clipped: root.transparentBorder ? 1 : 0
        fragmentShader: "qrc:/kiv/theme/shaders/shadowdown.frag.qsb"
    }
}
