#version 440
// The soft shadow of a rounded rectangle: its cover blurred with a
// Gaussian, its edge drawn in by an inset; the top and bottom corners may
// have radii of their own.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // The drawn area's size; the rectangle's centre in it, its half size and
    // its top and bottom corners' radii, all in pixels.
    vec2 areaSize;
    vec2 centre;
    vec2 halfSize;
    vec2 cornerRadii;
    // The blur's deviation and how far in its edge is drawn, in pixels.
    float deviation;
    float inset;
    // The shadow's colour, straight.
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
    vec2 at = qt_TexCoord0 * areaSize - centre;
    float radius = at.y < 0.0 ? cornerRadii.x : cornerRadii.y;
    vec2 fromCorner = abs(at) - (halfSize - vec2(radius));
    float outside = length(max(fromCorner, 0.0)) + min(max(fromCorner.x, fromCorner.y), 0.0) - radius;
    float cover = deviation > 0.0
        ? 0.5 * (1.0 - erfApprox((outside + inset) / (deviation * 1.4142136)))
        : step(outside, 0.0);
    fragColor = vec4(colour.rgb * colour.a, colour.a) * cover * qt_Opacity;
}
