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

// Where every OpenGL context is a software rasteriser's, Chromium composites
// the pages with its own software compositor, whose frames the windows take
// as pictures, instead of in an OpenGL context of its GPU thread: that
// context and the buffers it draws into cost the process memory, and there
// it would rasterise on the processor all the same. Flags that ask for the
// GPU despite Chromium's blocklist (--ignore-gpu-blocklist, for WebGL on a
// software rasteriser) keep the GPU's way. Call it before the first web
// view, while no other thread reads the environment.
void compositePagesInSoftware();

// Adds `flag` ("--name" or "--name=value") to the Chromium flags the web
// engine reads as it starts (QTWEBENGINE_CHROMIUM_FLAGS), unless they name
// that switch already: a choice the user made there stands. Call it before
// the first web view, while no other thread reads the environment.
void addChromiumFlag(std::string_view flag);

// Lets the engine find the program's web view modules (the canvas's and the
// desktop's), which the program does not link: the build keeps them on disk
// beside their plugins, in one folder of QML modules.
void addWebViewModules(QQmlEngine& engine);

// The path of `relativePath` (a module's plugin, say) in that folder.
std::string webViewModule(std::string_view relativePath);

} // namespace kiv::canvas::views
