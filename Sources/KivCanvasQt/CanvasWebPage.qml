import Kiv.Canvas.Web

// The canvas's web view, reached through its own module: the import loads
// that module's plugin, and Qt WebEngine with it, when the first page shows.
CanvasWebView { }
