import Kiv.OrbRenderers

OrbCanvas {
    renderer: "HelixOrbRenderer"
}
