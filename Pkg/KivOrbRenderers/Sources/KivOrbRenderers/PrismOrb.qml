import Kiv.OrbRenderers

OrbCanvas {
    renderer: "PrismOrbRenderer"
}
