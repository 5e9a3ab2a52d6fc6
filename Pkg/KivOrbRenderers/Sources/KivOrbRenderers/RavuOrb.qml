import Kiv.OrbRenderers

OrbCanvas {
    renderer: "RavuOrbRenderer"
}
