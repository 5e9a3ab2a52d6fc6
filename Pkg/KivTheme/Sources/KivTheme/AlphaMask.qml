import QtQuick

// `source` kept where `maskSource` covers, as much as it covers: a picture
// or a layer cut to a rounded shape. Its shader is built with the program.
ShaderEffect {
    id: root

    property var source: null
    property var maskSource: null

    SourceTexture { id: drawn; item: root.source }
    SourceTexture { id: cut; item: root.maskSource }

    property var pictureTexture: drawn.texture
    property var maskTexture: cut.texture
    fragmentShader: "qrc:/kiv/theme/shaders/alphamask.frag.qsb"
}
