import QtQuick

// A soft glow, as a shadow, around the rounded rectangle this item fills,
// of `glowRadius`: the rectangle blurred with a deviation of 1.25 radii and
// drawn in by a quarter radius, so it fades out about three radii past the
// edges. `cornerRadius` is the glow's own, the rectangle's corner plus the
// glow's radius. Its shader is built with the program.
Item {
    id: root

    property real glowRadius: 0
    property color color: "white"
    property real cornerRadius: glowRadius

    readonly property real deviation: 1.25 * glowRadius
    readonly property real inset: 0.28 * glowRadius
    readonly property real reach: Math.ceil(3 * deviation)

    ShaderEffect {
        x: -root.reach
        y: -root.reach
        width: root.width + 2 * root.reach
        height: root.height + 2 * root.reach
        property vector2d areaSize: Qt.vector2d(width, height)
        property vector2d halfSize: Qt.vector2d(root.width / 2, root.height / 2)
        property real cornerRadius: Math.max(0, Math.min(root.cornerRadius - root.glowRadius, root.width / 2, root.height / 2))
        property real deviation: root.deviation
        property real inset: root.inset
        property vector4d colour: Qt.vector4d(root.color.r, root.color.g, root.color.b, root.color.a)
        fragmentShader: "qrc:/kiv/theme/shaders/boxglow.frag.qsb"
    }
}
