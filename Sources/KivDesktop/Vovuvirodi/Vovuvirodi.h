#pragma once

#include <QObject>

#include <string>
#include <vector>

namespace kiv::vovuvirodi {

inline constexpr const char* kMissingPageText = "Vovuvirodi HTML missing — please reinstall Kiv.";

// Where the page is looked for, in order: the installed data folder
// (<prefix>/share/kiv/vovuvirodi), the folder "vovuvirodi" beside this
// library, then the one beside the executable.
std::vector<std::string> defaultPageFolders();

// The model of one view ("model" of VovuvirodiAppView.qml): the first page
// found in `folders`, or the missing-page note. The caller owns it.
QObject* makeVovuvirodiPage(const std::vector<std::string>& folders);

} // namespace kiv::vovuvirodi
