import Kiv.OrbRenderers

OrbCanvas {
    renderer: "SpectrumOrbRenderer"
}
