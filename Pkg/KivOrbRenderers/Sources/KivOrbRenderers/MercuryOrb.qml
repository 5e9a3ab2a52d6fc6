import Kiv.OrbRenderers

OrbCanvas {
    renderer: "MercuryOrbRenderer"
}
