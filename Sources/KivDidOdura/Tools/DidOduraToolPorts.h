#pragma once

#include "KivBase/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace kiv::didodura {

// The module-making tools whose work lives in other services (install jobs,
// the installed set, published bundles, the live module, peers), one member
// per tool, filled by the program's composition root. Each takes the call's
// arguments object and answers the tool's result text, or fails with the
// sentence the model reads; an empty member makes its tool fail with
// "<name>: not available in this build.".
struct DidOduraToolPorts {
    using Port = std::function<Expected<std::string>(const nlohmann::json& arguments)>;

    Port forgeInstall;
    Port forgeInstallStatus;
    Port forgeUninstall;
    Port forgeInstalledList;
    Port forgePublishedFiles;
    Port forgePublishedRead;
    Port forgePublishedPatch;
    Port modEval;
    Port modOpen;
    Port forgeFetchFromPeer;
};

} // namespace kiv::didodura
