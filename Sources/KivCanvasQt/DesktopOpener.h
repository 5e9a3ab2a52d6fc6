#pragma once

#include <string>

namespace kiv::canvas::views {

// The desktop's way to hand a file to the user's own programs. On Linux a
// file opens through xdg-open, and a file is shown in its folder by the
// file manager's org.freedesktop.FileManager1 ShowItems call, else by
// xdg-open of the folder.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual void open(const std::string& path) = 0;
    virtual void showInFolder(const std::string& path) = 0;
};

class XdgDesktopOpener final : public DesktopOpener {
public:
    void open(const std::string& path) override;
    void showInFolder(const std::string& path) override;
};

} // namespace kiv::canvas::views
