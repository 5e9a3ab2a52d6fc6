#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <string>
#include <vector>

namespace kiv::desktop {

// Vovuvirodi in place of its row of the built-in table: the particle page,
// looked up where it is installed (or in the folder the options name), on
// black in the whole app area.
class VovuvirodiAssembly {
public:
    static constexpr const char* kAppID = "ai.qavo.apps.vovuvirodi";

    explicit VovuvirodiAssembly(DesktopCore& core);
    VovuvirodiAssembly(const VovuvirodiAssembly&) = delete;
    VovuvirodiAssembly& operator=(const VovuvirodiAssembly&) = delete;

private:
    std::vector<std::string> m_pageFolders;
};

} // namespace kiv::desktop
