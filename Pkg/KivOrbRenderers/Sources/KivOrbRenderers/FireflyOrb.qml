import Kiv.OrbRenderers

OrbCanvas {
    renderer: "FireflyOrbRenderer"
}
