import QtQuick

// The soft shadow of the rounded rectangle this item fills, drawn by one
// shader without a layer: the rectangle blurred with a Gaussian of
// `deviation` pixels and drawn in by `inset`, moved by the offsets. Its top
// or bottom corners may be square. Its shader is built with the program.
Item {
    id: root

    property real deviation: 0
    property real inset: 0
    property real radius: 0
    property bool squareTop: false
    property bool squareBottom: false
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0

    readonly property real reach: Math.ceil(3 * deviation) + Math.max(Math.abs(horizontalOffset), Math.abs(verticalOffset))

    ShaderEffect {
        x: -root.reach
        y: -root.reach
        width: root.width + 2 * root.reach
        height: root.height + 2 * root.reach
        readonly property real cornerRadius: Math.max(0, Math.min(root.radius, root.width / 2, root.height / 2))
        property vector2d areaSize: Qt.vector2d(width, height)
        property vector2d centre: Qt.vector2d(width / 2 + root.horizontalOffset, height / 2 + root.verticalOffset)
        property vector2d halfSize: Qt.vector2d(root.width / 2, root.height / 2)
        property vector2d cornerRadii: Qt.vector2d(root.squareTop ? 0 : cornerRadius, root.squareBottom ? 0 : cornerRadius)
        property real deviation: root.deviation
        property real inset: root.inset
        property vector4d colour: Qt.vector4d(root.color.r, root.color.g, root.color.b, root.color.a)
        fragmentShader: "qrc:/kiv/theme/shaders/boxglow.frag.qsb"
    }
}
