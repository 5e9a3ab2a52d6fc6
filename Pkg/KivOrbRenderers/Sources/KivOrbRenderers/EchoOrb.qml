import Kiv.OrbRenderers

OrbCanvas {
    renderer: "EchoOrbRenderer"
}
