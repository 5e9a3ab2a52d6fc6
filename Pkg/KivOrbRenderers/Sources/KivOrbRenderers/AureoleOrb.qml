import Kiv.OrbRenderers

OrbCanvas {
    renderer: "AureoleRenderer"
}
