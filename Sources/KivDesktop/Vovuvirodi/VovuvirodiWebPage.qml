import Kiv.Vovuvirodi.Web

// Vovuvirodi's web view, reached through its own module: the import loads
// that module's plugin, and Qt WebEngine with it, when the view first shows.
VovuvirodiWebView { }
