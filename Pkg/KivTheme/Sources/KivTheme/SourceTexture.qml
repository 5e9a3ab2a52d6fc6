import QtQuick

// The texture an effect samples for `item`: a layer's texture as it is, any
// other item (a hidden shape, a text, an image) drawn into one.
ShaderEffectSource {
    id: proxy

    property var item: null

    readonly property bool isTexture: item instanceof ShaderEffectSource
    readonly property var texture: isTexture ? item : proxy

    sourceItem: isTexture ? null : item
    visible: false
    smooth: true
}
