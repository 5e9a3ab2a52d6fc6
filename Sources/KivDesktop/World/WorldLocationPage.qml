import Kiv.World.Globe

// The device location, reached through the globe's module: the import loads
// that module's plugin, and Qt Positioning with it, when the World view
// first shows.
WorldLocationProbe { }
