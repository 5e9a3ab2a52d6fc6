#pragma once

#include <optional>
#include <string>

namespace kiv::didodura {

// A quick look at a published bundle's text before it is built: the
// mistakes that let a module compile and load yet never reach the dock (no
// entry point, the wrong registry, an app id the sources never name).
// Nothing when the bundle passes, else a reason written for the model.
// Reads files only; any thread.
std::optional<std::string> structuralPreflight(const std::string& manifestPath);

} // namespace kiv::didodura
