import Kiv.WebDesigner.Web

// The live preview, reached through the web views' module: the import loads
// that module's plugin, and Qt WebEngine with it, when the window first
// shows its centre.
WebPreviewPane { }
