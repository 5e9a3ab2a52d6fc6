import Kiv.OrbRenderers

OrbCanvas {
    renderer: "MurmurationOrbRenderer"
}
