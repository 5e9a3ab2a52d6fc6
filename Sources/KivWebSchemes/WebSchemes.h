#pragma once

#include <string_view>

class QWebEngineSettings;

namespace kiv::web {

// "kiveditor://editor/<path>": the web designer's code editor page.
inline constexpr std::string_view kEditorScheme = "kiveditor";
// "kivproject://p-<project id>/<path>": a web designer project's files.
inline constexpr std::string_view kProjectScheme = "kivproject";
// "kivart://res/<name>": the art renderers' pages and the pinned script
// libraries (p5.js, three.js) beside them.
inline constexpr std::string_view kArtScheme = "kivart";
// "kivtheme://avatars/<name>": the core orb's page.
inline constexpr std::string_view kThemeScheme = "kivtheme";
// "kiv-storm://local/<name>": the forging scene's page and its scripts.
inline constexpr std::string_view kStormScheme = "kiv-storm";

// Registers every scheme of the program with the web engine, the first time
// it is called; later calls do nothing. It must run before the engine
// starts, so each module that can start it calls this as it loads.
void registerWebSchemes();

// The settings of a profile whose pages the program renders off screen:
// no file or remote access from local content, no windows opened by
// script, no plugins, no scroll bars, and UTF-8 where a reply names no
// charset (the scheme handlers name none).
void closeRenderedPages(QWebEngineSettings& settings);

} // namespace kiv::web
