#version 440
// One pass of a Gaussian blur along one axis, of every channel, over a frame
// that may reach past the picture's edges; two passes blur both ways.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // This frame's corner and size in the picture's coordinates.
    vec4 frame;
    // One pixel along the blur, in the picture's coordinates.
    vec2 pixel;
    float deviation;
    float reach;
    // Whether the picture ends at its edges (1) or repeats its edge (0).
    float clipped;
};

layout(binding = 1) uniform sampler2D pictureTexture;

vec4 colourAt(vec2 at)
{
    if (clipped > 0.5 && (at.x < 0.0 || at.y < 0.0 || at.x > 1.0 || at.y > 1.0))
        return vec4(0.0);
    return texture(pictureTexture, at);
}

void main()
{
    vec2 at = frame.xy + qt_TexCoord0 * frame.zw;
    vec4 total = colourAt(at);
    float weights = 1.0;
    float spread = 2.0 * deviation * deviation;
    for (int i = 1; i <= 64; ++i) {
        float d = float(i);
        if (d > reach)
            break;
        float weight = exp(-d * d / spread);
        total += weight * (colourAt(at + d * pixel) + colourAt(at - d * pixel));
        weights += 2.0 * weight;
    }
    fragColor = total / weights * qt_Opacity;
}
