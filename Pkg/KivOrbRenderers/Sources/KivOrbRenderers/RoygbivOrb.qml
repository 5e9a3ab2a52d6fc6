import Kiv.OrbRenderers

OrbCanvas {
    renderer: "RoygbivOrbRenderer"
}
