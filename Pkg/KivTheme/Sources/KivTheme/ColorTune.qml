import QtQuick

// `source` with its saturation shifted by -1 (grey) to 1 (twice as vivid)
// and its brightness by -1 (black) to 1 (white), 0 leaving either as it is.
// Its shader is built with the program.
ShaderEffect {
    id: root

    property var source: null
    property real saturation: 0
    property real brightness: 0

    SourceTexture { id: drawn; item: root.source }

    property var pictureTexture: drawn.texture
    fragmentShader: "qrc:/kiv/theme/shaders/colortune.frag.qsb"
}
