import Kiv.OrbRenderers

OrbCanvas {
    renderer: "SynapseOrbRenderer"
}
