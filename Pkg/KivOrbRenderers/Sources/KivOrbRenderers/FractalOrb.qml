import Kiv.OrbRenderers

OrbCanvas {
    renderer: "FractalCubeRenderer"
}
