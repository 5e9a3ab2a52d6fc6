#pragma once

#include "KivAppKit/KivApp.h"

#include <memory>
#include <string>

namespace kiv::modxpc {
class ModSubprocess;
}

namespace kiv::didodura {

// An app of a module that runs in a module host, as the app registry holds
// it: the id, name and symbol the module announced over "list-apps", and
// the host's supervisor, shared by every app of that module. Its view (the
// desktop's) shows the host's surface.
class XPCProxyApp final : public appkit::KivApp {
public:
    static constexpr std::string_view kDefaultIcon = "questionmark.app.dashed";

    XPCProxyApp(std::string id, std::string displayName, std::string icon, bool isRemovable, std::shared_ptr<modxpc::ModSubprocess> subprocess);

    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_displayName; }
    std::string icon() const override { return m_icon; }
    bool isRemovable() const override { return m_isRemovable; }
    // What the module shows is switched by the view's appearance, not here.
    void activate() override { }
    void deactivate() override { }
    // Stops the module host, for every app of the module.
    void unload() override;

    const std::shared_ptr<modxpc::ModSubprocess>& subprocess() const { return m_subprocess; }

private:
    std::string m_id;
    std::string m_displayName;
    std::string m_icon;
    bool m_isRemovable;
    std::shared_ptr<modxpc::ModSubprocess> m_subprocess;
};

} // namespace kiv::didodura
