#version 440
// A foreground added onto a picture, as light adds, where the picture is:
// the sum in straight colour, weighed by the foreground's cover, keeps the
// picture's own cover.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D foregroundSource;

vec3 straight(vec4 premultiplied)
{
    return premultiplied.a > 0.0 ? premultiplied.rgb / premultiplied.a : vec3(0.0);
}

void main()
{
    vec4 picture = texture(source, qt_TexCoord0);
    vec4 foreground = texture(foregroundSource, qt_TexCoord0);
    vec3 base = straight(picture);
    vec3 added = min(base + straight(foreground), vec3(1.0));
    vec3 colour = mix(base, added, foreground.a);
    fragColor = clamp(vec4(colour * picture.a, picture.a) * qt_Opacity, 0.0, 1.0);
}
