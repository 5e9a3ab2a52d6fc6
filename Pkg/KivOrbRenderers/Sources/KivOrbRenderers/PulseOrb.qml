import Kiv.OrbRenderers

OrbCanvas {
    renderer: "PulseOrbRenderer"
}
