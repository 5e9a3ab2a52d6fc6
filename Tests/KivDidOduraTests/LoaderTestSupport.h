#pragma once

// What the loader's tests share: a temporary home with the module folders,
// an app registry that the loaded modules register with, a loader over them,
// bundles copied from the fixtures, and a stand-in toolchain script.

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/MainQueue.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <memory>
#include <string>

namespace kiv::didodura::test {

// The library of one prebuilt module variant (see the CMake file).
std::string prebuiltModule(int variant);

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body);

class LoaderHome {
public:
    LoaderHome();
    ~LoaderHome();

    kiv::test::TempDir home;
    ModuleDirectories directories;
    ManualMainQueue mainQueue;
    appkit::KivAppRegistry registry;
    modxpc::ModuleHosts hosts;
    base::DebugTrace trace;
    ModuleLoader::Environment environment;
    std::string hostKitVersion = appkit::kKivAppKitVersion;

    std::unique_ptr<ModuleLoader> makeLoader();

    // A fake cmake: configure makes the build folder, build copies the
    // prebuilt variant there and appends "begin" and "end" lines to
    // <home>/builds.log.
    void useFakeToolchain(int variant);
    std::string buildLog() const;

    // Copies the fixture bundle `name` to `folder`/`as` and answers its
    // manifest path; the manifest is replaced when `manifest` is given.
    std::string copyBundle(const std::string& name, const std::string& folder, const std::string& as, const std::string& manifest = {});
    std::string manifestWith(const std::string& fields) const;
};

} // namespace kiv::didodura::test
