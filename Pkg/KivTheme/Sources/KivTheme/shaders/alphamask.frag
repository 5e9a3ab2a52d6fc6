#version 440
// A picture kept where its mask covers, as much as the mask covers.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D pictureTexture;
layout(binding = 2) uniform sampler2D maskTexture;

void main()
{
    fragColor = texture(pictureTexture, qt_TexCoord0) * texture(maskTexture, qt_TexCoord0).a * qt_Opacity;
}
