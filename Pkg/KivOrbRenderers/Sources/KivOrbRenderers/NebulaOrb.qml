import Kiv.OrbRenderers

OrbCanvas {
    renderer: "NebulaOrbRenderer"
}
