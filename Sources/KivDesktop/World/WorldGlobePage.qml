import Kiv.World.Globe

// The globe, reached through its own module: the import loads that module's
// plugin, and Qt Quick 3D with it, when the World view first makes a globe.
GlobeView { }
