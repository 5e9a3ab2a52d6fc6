import Kiv.OrbRenderers

OrbCanvas {
    renderer: "PerceptronOrbRenderer"
}
