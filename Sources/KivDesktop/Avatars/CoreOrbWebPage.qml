import Kiv.Avatars.Web

// The core orb's web view, reached through its own module: the import loads
// that module's plugin, and Qt WebEngine with it, when a core orb first
// shows its page.
CoreOrbWebView { }
