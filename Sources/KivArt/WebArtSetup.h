#pragma once

#include "KivArt/ArtRenderPort.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv {
class MainQueue;
}

namespace kiv::art {

// The user's decision on the microphone for art pages.
enum class MicrophoneStatus { authorized, denied, restricted, notDetermined };

// What the desktop's web-view renderer is made from; the library holding
// it is opened on the first render, so this says it without Qt.
struct WebArtSetup {
    MainQueue& mainQueue;
    // A folder to read the scripts from instead of the built-in resources
    // (tests); empty: the built-in ones.
    std::string resourceRoot {};
    // The microphone decision, read on the main thread whenever a live
    // scene asks; none: never decided.
    std::function<MicrophoneStatus()> microphoneStatus {};
    // Hears each address a page was refused.
    std::function<void(const std::string& url)> blocked {};
};

// The maker the program finds by name in the renderer's library.
using MakeWebArtRenderer = std::unique_ptr<ArtRenderPort>(const WebArtSetup& setup);
inline constexpr const char* kMakeWebArtRendererSymbol = "kivMakeWebArtRenderer";

} // namespace kiv::art
