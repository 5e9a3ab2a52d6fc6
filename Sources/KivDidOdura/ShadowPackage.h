#pragma once

#include "KivDidOdura/LoaderError.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::didodura {

// The generated package around a module's sources: the build file, the
// copied sources and resources and, for a module host build, the bridge
// entry. Laid out as <shadow>/CMakeLists.txt and
// <shadow>/Sources/KivLoadedModule/..., built into <shadow>/.build/debug.
namespace shadow {

inline constexpr std::string_view kTargetName = "KivLoadedModule";
inline constexpr std::string_view kTargetFolder = "Sources/KivLoadedModule";
inline constexpr std::string_view kBridgeEntryFile = "__KivXPCBridgeEntry.cpp";
inline constexpr std::string_view kResourceBundle = "KivLoadedModule_KivLoadedModule.bundle";
inline constexpr std::string_view kHostSDKFile = "KivHostSDK.cmake";

// Where the application's host SDK is looked for, besides an explicit root.
struct HostRootSearch {
    // KIV_PACKAGE_ROOT.
    std::optional<std::string> environmentRoot;
    // The program's own share/kiv/host-package folder.
    std::optional<std::string> programRoot;
    // The working directory; it and five of its ancestors are tried.
    std::string workingDirectory;

    static HostRootSearch fromEnvironment();
};

// The folder holding KivHostSDK.cmake: the explicit root (the only candidate
// when given), else KIV_PACKAGE_ROOT, the program's own, the working
// directory and its ancestors.
LoaderResult<std::string> resolveHostPackageRoot(const std::optional<std::string>& explicitRoot, const HostRootSearch& search);

// Whether a visible source file of the folder includes the module runtime
// kit's headers (comments count too).
bool sourcesImportXPCKit(const std::string& sourcesDir);
// Whether a visible source file mentions kiv_module_invoke_channel: the
// module answers the channels itself and gets no bridge entry.
bool sourcesDefineInvokeChannel(const std::string& targetDir);
// The non-empty folders named "Resources" below the target folder, relative
// to it, sorted.
std::vector<std::string> collectResourceDirs(const std::string& targetDir);

// The generated CMakeLists.txt. Paths are CMake bracket arguments; a path
// that cannot be one is refused.
LoaderResult<std::string> makeBuildFile(const std::string& hostRoot, const std::vector<std::string>& resourceDirs, bool includeXPCKit);

// The fixed source of the bridge entry.
std::string_view bridgeEntrySource();

// Empties and refills the package folder from the bundle's Sources/ (and the
// Resources/ beside it).
LoaderResult<void> setUp(const std::string& shadowDir, const std::string& sourcesDir, const std::string& hostRoot, bool includeXPCKit);

// The built library, .build/debug first, then .build/release.
LoaderResult<std::string> findBuiltLibrary(const std::string& shadowDir);

} // namespace shadow

} // namespace kiv::didodura
