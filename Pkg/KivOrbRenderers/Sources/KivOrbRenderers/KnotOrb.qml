import Kiv.OrbRenderers

OrbCanvas {
    renderer: "KnotOrbRenderer"
}
