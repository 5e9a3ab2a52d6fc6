import Kiv.OrbRenderers

OrbCanvas {
    renderer: "PlasmaOrbRenderer"
}
