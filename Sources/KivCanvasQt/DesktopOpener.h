#pragma once

#include "KivBase/Error.h"

#include <string>

namespace kiv::canvas::views {

// The desktop's way to hand a file to the user's own programs. On Linux a
// file opens through xdg-open, and a file is shown in its folder by the
// file manager's org.freedesktop.FileManager1 ShowItems call, else by
// xdg-open of the folder. Each answer says why nothing opened.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    [[nodiscard]] virtual Expected<void> open(const std::string& path) = 0;
    [[nodiscard]] virtual Expected<void> showInFolder(const std::string& path) = 0;
};

class XdgDesktopOpener final : public DesktopOpener {
public:
    // How long the file manager may take to answer ShowItems.
    static constexpr int kShowItemsTimeoutMs = 2000;

    [[nodiscard]] Expected<void> open(const std::string& path) override;
    [[nodiscard]] Expected<void> showInFolder(const std::string& path) override;
};

} // namespace kiv::canvas::views
