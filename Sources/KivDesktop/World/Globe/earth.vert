// Hands the fragment stage the map coordinates and where the surface faces.
VARYING vec2 mapUV;
VARYING vec3 worldNormal;
VARYING vec3 worldPosition;

void MAIN()
{
    mapUV = UV0;
    worldNormal = normalize(NORMAL_MATRIX * NORMAL);
    worldPosition = (MODEL_MATRIX * vec4(VERTEX, 1.0)).xyz;
    POSITION = MODELVIEWPROJECTION_MATRIX * vec4(VERTEX, 1.0);
}
