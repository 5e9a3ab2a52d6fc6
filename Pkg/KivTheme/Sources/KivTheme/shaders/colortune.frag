#version 440
// A picture's saturation and brightness shifted: saturation by -1 (grey)
// to 1 (twice as vivid), brightness by -1 (black) to 1 (white), 0 leaving
// either as it is.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float saturation;
    float brightness;
};

layout(binding = 1) uniform sampler2D pictureTexture;

void main()
{
    vec4 pixel = texture(pictureTexture, qt_TexCoord0);
    vec3 colour = pixel.a > 0.0 ? pixel.rgb / pixel.a : vec3(0.0);
    float luma = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    colour = clamp(mix(vec3(luma), colour, 1.0 + saturation), 0.0, 1.0);
    colour = mix(colour, vec3(step(0.0, brightness)), abs(brightness));
    fragColor = vec4(colour * pixel.a, pixel.a) * qt_Opacity;
}
