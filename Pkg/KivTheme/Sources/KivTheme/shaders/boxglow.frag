#version 440
// A soft glow around a rounded rectangle, as a shadow: the rectangle's
// cover blurred with a Gaussian, its edge drawn in a little, so it is under
// half strength at the edge and fades out well past it.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // The glow's size; the rectangle sits in its middle, with its half size
    // and corner radius, all in pixels.
    vec2 areaSize;
    vec2 halfSize;
    float cornerRadius;
    // The blur's deviation and how far in its edge is drawn, in pixels.
    float deviation;
    float inset;
    // The glow's colour, straight.
    vec4 colour;
};

// The error function, within a few parts in ten thousand.
float erfApprox(float x)
{
    float x2 = x * x;
    float e = exp(-x2 * (1.2732395 + 0.147 * x2) / (1.0 + 0.147 * x2));
    return sign(x) * sqrt(1.0 - e);
}

void main()
{
    vec2 fromCentre = abs(qt_TexCoord0 * areaSize - 0.5 * areaSize) - (halfSize - vec2(cornerRadius));
    float outside = length(max(fromCentre, 0.0)) + min(max(fromCentre.x, fromCentre.y), 0.0) - cornerRadius;
    float cover = deviation > 0.0
        ? 0.5 * (1.0 - erfApprox((outside + inset) / (deviation * 1.4142136)))
        : step(outside, 0.0);
    fragColor = vec4(colour.rgb * colour.a, colour.a) * cover * qt_Opacity;
}
