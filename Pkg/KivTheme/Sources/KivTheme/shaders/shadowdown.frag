#version 440
// Second pass of a soft shadow: the first pass (the blur along one axis)
// blurred along the other, tinted, moved by the offset, and the source
// drawn over it.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 frame;
    // One pixel down the first pass, in its coordinates.
    vec2 pixel;
    // The shadow's offset in the first pass's coordinates.
    vec2 offset;
    float deviation;
    float reach;
    // The shadow's colour, premultiplied.
    vec4 tint;
    // Whether the pictures end at their edges (1) or repeat their edge (0).
    float clipped;
};

layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D across;

float blurredAt(vec2 at)
{
    if (clipped > 0.5 && (at.x < 0.0 || at.y < 0.0 || at.x > 1.0 || at.y > 1.0))
        return 0.0;
    return texture(across, at).a;
}

void main()
{
    vec2 at = qt_TexCoord0 - offset;
    float total = blurredAt(at);
    float weights = 1.0;
    float spread = 2.0 * deviation * deviation;
    for (int i = 1; i <= 64; ++i) {
        float d = float(i);
        if (d > reach)
            break;
        float weight = exp(-d * d / spread);
        total += weight * (blurredAt(at + d * pixel) + blurredAt(at - d * pixel));
        weights += 2.0 * weight;
    }
    vec2 inSource = frame.xy + qt_TexCoord0 * frame.zw;
    vec4 over = vec4(0.0);
    if (inSource.x >= 0.0 && inSource.y >= 0.0 && inSource.x <= 1.0 && inSource.y <= 1.0)
        over = texture(source, inSource);
    vec4 shadow = tint * (total / weights);
    fragColor = (over + shadow * (1.0 - over.a)) * qt_Opacity;
}
