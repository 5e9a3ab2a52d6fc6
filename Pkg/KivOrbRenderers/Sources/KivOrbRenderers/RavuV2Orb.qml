import Kiv.OrbRenderers

OrbCanvas {
    renderer: "RavuV2OrbRenderer"
}
