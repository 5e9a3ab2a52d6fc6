#version 440
// First pass of a soft shadow: the source's alpha blurred along one axis
// with a Gaussian, over a frame that may reach past the source's edges.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // This frame's corner and size in the source's coordinates.
    vec4 frame;
    // One pixel along the blur, in the source's coordinates.
    vec2 pixel;
    float deviation;
    float reach;
    // Whether the source ends at its edges (1) or repeats its edge (0).
    float clipped;
};

layout(binding = 1) uniform sampler2D source;

float alphaAt(vec2 at)
{
    if (clipped > 0.5 && (at.x < 0.0 || at.y < 0.0 || at.x > 1.0 || at.y > 1.0))
        return 0.0;
    return texture(source, at).a;
}

void main()
{
    vec2 at = frame.xy + qt_TexCoord0 * frame.zw;
    float total = alphaAt(at);
    float weights = 1.0;
    float spread = 2.0 * deviation * deviation;
    for (int i = 1; i <= 64; ++i) {
        float d = float(i);
        if (d > reach)
            break;
        float weight = exp(-d * d / spread);
        total += weight * (alphaAt(at + d * pixel) + alphaAt(at - d * pixel));
        weights += 2.0 * weight;
    }
    fragColor = vec4(total / weights);
}
