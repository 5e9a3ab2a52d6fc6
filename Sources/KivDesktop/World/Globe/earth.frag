// The Earth's day and night halves: the night map where the sun is below
// the horizon, blended over a band of the terminator, with a glow on the
// coastlines (stronger at night, where the day map is dark) and at the rim.
// dayTex, nightTex: the maps; sunLat, sunLng: the sun's sub-point in
// radians; texelStep: one and a half texels of the loaded map.

VARYING vec2 mapUV;
VARYING vec3 worldNormal;
VARYING vec3 worldPosition;

float luma(vec3 colour)
{
    return dot(colour, vec3(0.299, 0.587, 0.114));
}

void MAIN()
{
    vec2 uv = mapUV;
    float lambda = uv.x * 6.283185307 - 3.141592654;
    float phi = 1.570796327 - uv.y * 3.141592654;
    vec3 sunDir = vec3(cos(sunLat) * cos(sunLng), sin(sunLat), cos(sunLat) * sin(sunLng));
    vec3 pixDir = vec3(cos(phi) * cos(lambda), sin(phi), cos(phi) * sin(lambda));
    float t = smoothstep(-0.10, 0.10, dot(sunDir, pixDir));

    // The maps are sampled with their first row at the north pole.
    vec2 mapPoint = vec2(uv.x, 1.0 - uv.y);
    vec3 day = texture(dayTex, mapPoint).rgb;
    vec3 night = texture(nightTex, mapPoint).rgb;
    vec3 base = mix(night * 1.15, day * 0.72, t);

    vec2 stepUV = texelStep;
    float edge = abs(luma(texture(dayTex, mapPoint - vec2(stepUV.x, 0.0)).rgb) - luma(texture(dayTex, mapPoint + vec2(stepUV.x, 0.0)).rgb))
        + abs(luma(texture(dayTex, mapPoint - vec2(0.0, stepUV.y)).rgb) - luma(texture(dayTex, mapPoint + vec2(0.0, stepUV.y)).rgb));
    edge = smoothstep(0.06, 0.32, edge);
    base += vec3(0.35, 0.95, 1.05) * edge * mix(1.5, 1.2, t);

    float f = 1.0 - clamp(dot(normalize(CAMERA_POSITION - worldPosition), normalize(worldNormal)), 0.0, 1.0);
    f = pow(f, 6.0);
    base += vec3(0.30, 0.80, 1.10) * f * 0.45;

    FRAGCOLOR = vec4(base, 1.0);
}
