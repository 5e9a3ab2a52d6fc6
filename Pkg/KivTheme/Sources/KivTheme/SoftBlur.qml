import QtQuick
import Kiv.Theme

// `source` blurred with a Gaussian of `radius` pixels, across and then
// down: as a layer's effect or beside a hidden source. With
// `transparentBorder` the blur spreads past the source's edges; without it
// the edges' pixels repeat outwards. Its shader is built with the program.
Item {
    id: root

    property var source: null
    property real radius: 0
    property bool transparentBorder: false

    readonly property real reach: Math.max(0, Math.min(Math.ceil(radius), 64))
    readonly property real deviation: ThemeKit.blurDeviation(radius)
    readonly property real pad: transparentBorder ? reach : 0
    readonly property real frameWidth: Math.max(1, width + 2 * pad)
    readonly property real frameHeight: Math.max(1, height + 2 * pad)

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
        property var pictureTexture: drawn.texture
        property vector4d frame: root.width > 0 && root.height > 0
            ? Qt.vector4d(-root.pad / root.width, -root.pad / root.height, root.frameWidth / root.width, root.frameHeight / root.height)
            : Qt.vector4d(0, 0, 1, 1)
        property vector2d pixel: Qt.vector2d(root.width > 0 ? 1 / root.width : 0, 0)
        property real deviation: root.deviation
        property real reach: root.reach
        property real clipped: root.transparentBorder ? 1 : 0
        fragmentShader: "qrc:/kiv/theme/shaders/blur.frag.qsb"
    }

    ShaderEffect {
        objectName: "softBlur"
        x: -root.pad
        y: -root.pad
        width: root.frameWidth
        height: root.frameHeight
        property var pictureTexture: across
        property vector4d frame: Qt.vector4d(0, 0, 1, 1)
        property vector2d pixel: Qt.vector2d(0, 1 / root.frameHeight)
        property real deviation: root.deviation
        property real reach: root.reach
        property real clipped: root.transparentBorder ? 1 : 0
        fragmentShader: "qrc:/kiv/theme/shaders/blur.frag.qsb"
    }
}
