#pragma once

#include "KivDidOdura/InstalledModule.h"
#include "KivDidOdura/Tools/ModTools.h"
#include "KivDidOdura/Tools/PeerBundleFetch.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {
class MainQueue;
class Scheduler;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::appcontrol {
class KivControlRegistry;
}
namespace kiv::didodura {
class DidOduraAppControl;
class ModuleDraftStore;
}

namespace kiv::desktop {

// The module-making tools whose work reaches the desktop: running a script
// in the live module, bringing an installed module to the front, fetching a
// bundle from a peer, and the module maker's app control. The tool bodies
// run on the tool host's threads; what touches the shell hops to the main
// thread.
class ModuleMakerTools {
public:
    struct Dependencies {
        MainQueue& mainQueue;
        Scheduler& scheduler;
        notify::NotificationCenter& center;
        didodura::ModuleDraftStore& drafts;
        appcontrol::KivControlRegistry& controls;
        // Where fetched bundles wait for the install gate.
        std::string quarantineDirectory;
        // The installed modules, newest first; none without a module loader.
        std::function<std::vector<didodura::InstalledModule>()> installed;
    };

    explicit ModuleMakerTools(Dependencies dependencies);

    Expected<std::string> modEval(const nlohmann::json& arguments) const;
    Expected<std::string> modOpen(const nlohmann::json& arguments) const;
    Expected<std::string> fetchFromPeer(const nlohmann::json& arguments) const;

    const std::shared_ptr<didodura::DidOduraAppControl>& control() const { return m_control; }

private:
    Dependencies m_deps;
    didodura::ModEvalExchange m_exchange;
    didodura::PeerBundleFetcher m_fetcher;
    std::shared_ptr<didodura::DidOduraAppControl> m_control;
};

} // namespace kiv::desktop
