#version 440
// A linear gradient of up to four stops between two points, over the whole
// item or, built with MASKED, where its picture covers.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // The item's size and the gradient's two ends, in the item's pixels.
    vec2 areaSize;
    vec2 startAt;
    vec2 endAt;
    // The stops' positions in order and their straight colours; a gradient
    // of fewer stops repeats its last one.
    vec4 positions;
    vec4 colour0;
    vec4 colour1;
    vec4 colour2;
    vec4 colour3;
};

#ifdef MASKED
layout(binding = 1) uniform sampler2D pictureTexture;
#endif

vec4 premultiplied(vec4 colour)
{
    return vec4(colour.rgb * colour.a, colour.a);
}

vec4 colourAt(float t)
{
    vec4 colours[4] = vec4[4](premultiplied(colour0), premultiplied(colour1), premultiplied(colour2), premultiplied(colour3));
    float at[4] = float[4](positions.x, positions.y, positions.z, positions.w);
    if (t <= at[0])
        return colours[0];
    for (int i = 1; i < 4; ++i) {
        if (t <= at[i]) {
            float span = at[i] - at[i - 1];
            return span > 0.0 ? mix(colours[i - 1], colours[i], (t - at[i - 1]) / span) : colours[i];
        }
    }
    return colours[3];
}

void main()
{
    vec2 along = endAt - startAt;
    float length2 = dot(along, along);
    float t = length2 > 0.0 ? clamp(dot(qt_TexCoord0 * areaSize - startAt, along) / length2, 0.0, 1.0) : 0.0;
    vec4 colour = colourAt(t);
#ifdef MASKED
    colour *= texture(pictureTexture, qt_TexCoord0).a;
#endif
    fragColor = colour * qt_Opacity;
}
