import Kiv.OrbRenderers

OrbCanvas {
    renderer: "LorenzOrbRenderer"
}
