import Kiv.OrbRenderers

OrbCanvas {
    renderer: "LightningOrbRenderer"
}
