#pragma once

namespace kiv::canvas::views {

// Registers the canvas's page scheme and prepares Qt WebEngine for Qt
// Quick. Called once, before the application object is made.
void prepareCanvasWebEngine();

} // namespace kiv::canvas::views
