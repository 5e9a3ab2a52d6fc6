import Kiv.Creations.Web

// A creation's page in place, reached through its own module: the import
// loads that module's plugin, and Qt WebEngine with it, when a card first
// shows a page.
InlineWebView { }
