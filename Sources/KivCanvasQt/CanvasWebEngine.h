#pragma once

class QQmlEngine;

namespace kiv::canvas::views {

// Chooses what Qt WebEngine needs of the graphics before the application
// object is made (OpenGL contexts shared between threads, an OpenGL scene
// graph), without loading the web engine: its libraries are loaded with the
// web view's module, once a page is shown. Called once, before the
// application object is made.
void prepareCanvasWebEngine();

// Lets the engine find the web view's module, which the build keeps on disk
// beside its plugin.
void addCanvasWebModule(QQmlEngine& engine);

} // namespace kiv::canvas::views
