#pragma once

#include "KivBase/Error.h"

#include <string>

namespace kiv::appleapps {

// Saves the whole primary screen as a PNG file at `path`. GUI thread only,
// with a QGuiApplication.
Expected<void> saveScreenAsPng(const std::string& path);

} // namespace kiv::appleapps
