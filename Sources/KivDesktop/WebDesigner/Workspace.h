#pragma once

#include <string>

namespace kiv::webdesigner::views {

// The file manager shows the item selected (its D-Bus ShowItems call), or
// else the item's folder is opened.
void revealInFileManager(const std::string& path);

} // namespace kiv::webdesigner::views
