#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <string>

namespace kiv::brain {

// How the coding-agent custody installs a module draft a task built: only a
// program with a desktop has a module loader and an app registry, so the
// desktop fills both; a brain without one leaves them empty and installs
// nothing.
struct DraftInstallPort {
    // Runs the install gates, builds, loads and records the module whose
    // manifest.json is given; answers the app id the module provides, or an
    // error whose message says why it was not installed.
    std::function<Expected<std::string>(const std::string& manifestPath)> installModule;
    // Marks the app installed in the app registry.
    std::function<void(const std::string& appID)> installApp;
    // Whether the app registry holds the app installed.
    std::function<bool(const std::string& appID)> isInstalled {};

    bool available() const { return installModule && installApp; }
};

} // namespace kiv::brain
