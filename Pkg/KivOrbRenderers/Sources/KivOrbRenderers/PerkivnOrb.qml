import Kiv.OrbRenderers

OrbCanvas {
    renderer: "PerkivnOrbRenderer"
}
