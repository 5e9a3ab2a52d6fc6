#pragma once

#include <string>
#include <string_view>

class QQmlEngine;

namespace kiv::canvas::views {

// Chooses what Qt WebEngine needs of the graphics before the application
// object is made (OpenGL contexts shared between threads, an OpenGL scene
// graph) and whether its sandbox is on, without loading the web engine: its
// libraries are loaded with the first web view's module. Called once, before
// the application object is made.
void prepareCanvasWebEngine();

// Lets the engine find the program's web view modules (the canvas's and the
// desktop's), which the program does not link: the build keeps them on disk
// beside their plugins, in one folder of QML modules.
void addWebViewModules(QQmlEngine& engine);

// The path of `relativePath` (a module's plugin, say) in that folder.
std::string webViewModule(std::string_view relativePath);

} // namespace kiv::canvas::views
