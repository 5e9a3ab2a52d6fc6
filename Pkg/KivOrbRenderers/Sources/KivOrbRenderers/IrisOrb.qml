import Kiv.OrbRenderers

OrbCanvas {
    renderer: "IrisOrbRenderer"
}
