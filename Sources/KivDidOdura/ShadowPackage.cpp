#include "KivDidOdura/ShadowPackage.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivDidOdura/DirectoryWalk.h"
#include "KivDidOdura/ModuleLanguage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kiv::didodura::shadow {

namespace {

namespace fs = std::filesystem;
using Kind = LoaderError::Kind;

constexpr int kAncestorFolders = 6;
constexpr std::string_view kSearchedText = "(searched override, KIV_PACKAGE_ROOT, app bundle, CWD, ancestors)";

bool holdsHostSDK(const std::string& folder)
{
    std::error_code error;
    return fs::is_regular_file(fs::path(folder) / kHostSDKFile, error);
}

std::string programHostRoot()
{
    std::error_code error;
    auto program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (program.parent_path().parent_path() / "share/kiv/host-package").lexically_normal().string();
}

LoaderResult<std::string> bracket(const std::string& path)
{
    if (path.find("]=") != std::string::npos)
        return loaderFailure(Kind::shadowSetupFailed, "path not representable in CMake: " + path);
    return "[=[" + path + "]=]";
}

bool anySourceContains(const std::string& folder, std::initializer_list<std::string_view> needles)
{
    bool found = false;
    walkVisible(folder, [&](const WalkEntry& entry) {
        if (!entry.isRegularFile || !language::isSourceFile(entry.relativePath))
            return true;
        auto text = base::readRegularFile(entry.path);
        if (!text)
            return true;
        for (auto needle : needles)
            found = found || text->find(needle) != std::string::npos;
        return !found;
    });
    return found;
}

std::unexpected<LoaderError> setupFailure(std::string_view prefix, const std::error_code& error)
{
    return loaderFailure(Kind::shadowSetupFailed, std::string(prefix) + error.message());
}

LoaderResult<void> copySources(const std::string& sourcesDir, const std::string& targetDir)
{
    std::optional<std::error_code> failure;
    walkVisible(sourcesDir, [&](const WalkEntry& entry) {
        if (!entry.isRegularFile)
            return true;
        auto destination = fs::path(targetDir) / entry.relativePath;
        std::error_code error;
        fs::create_directories(destination.parent_path(), error);
        if (!error)
            fs::remove(destination, error);
        if (!error)
            fs::copy_file(entry.path, destination, error);
        if (error)
            failure = error;
        return !failure;
    });
    if (failure)
        return setupFailure("", *failure);
    return {};
}

LoaderResult<void> copyResources(const std::string& sourcesDir, const std::string& targetDir)
{
    auto resources = fs::path(sourcesDir).parent_path() / "Resources";
    std::error_code error;
    if (!fs::exists(resources, error))
        return {};
    auto destination = fs::path(targetDir) / "Resources";
    fs::remove_all(destination, error);
    if (!error)
        fs::copy(resources, destination, fs::copy_options::recursive, error);
    if (error)
        return setupFailure("Resources copy: ", error);
    return {};
}

LoaderResult<void> writeBridgeEntry(const std::string& targetDir)
{
    if (sourcesDefineInvokeChannel(targetDir)) {
        base::KIVLog::debug("mod defines kiv_module_invoke_channel; skipping XPC bridge injection (mod self-hosts the XPC contract)", "ModuleLoader");
        return {};
    }
    if (auto written = base::writeFileAtomically(targetDir + "/" + std::string(kBridgeEntryFile), bridgeEntrySource()); !written)
        return loaderFailure(Kind::shadowSetupFailed, "bridge entry inject: " + written.error().message);
    return {};
}

} // namespace

HostRootSearch HostRootSearch::fromEnvironment()
{
    std::error_code error;
    auto current = fs::current_path(error);
    return { .environmentRoot = base::environmentValue("KIV_PACKAGE_ROOT"),
        .programRoot = programHostRoot(),
        .workingDirectory = error ? std::string() : current.string() };
}

LoaderResult<std::string> resolveHostPackageRoot(const std::optional<std::string>& explicitRoot, const HostRootSearch& search)
{
    if (explicitRoot) {
        if (holdsHostSDK(*explicitRoot))
            return *explicitRoot;
        return loaderFailure(Kind::hostPackageNotFound, *explicitRoot);
    }
    for (const auto& candidate : { search.environmentRoot, search.programRoot }) {
        if (candidate && !candidate->empty() && holdsHostSDK(*candidate))
            return *candidate;
    }
    if (!search.workingDirectory.empty()) {
        fs::path folder(search.workingDirectory);
        for (int tried = 0; tried < kAncestorFolders && folder != folder.root_path(); ++tried) {
            if (holdsHostSDK(folder.string()))
                return folder.string();
            folder = folder.parent_path();
        }
    }
    return loaderFailure(Kind::hostPackageNotFound, std::string(kSearchedText));
}

bool sourcesImportXPCKit(const std::string& sourcesDir)
{
    return anySourceContains(sourcesDir, { language::kKitIncludeMarkers[0], language::kKitIncludeMarkers[1] });
}

bool sourcesDefineInvokeChannel(const std::string& targetDir)
{
    return anySourceContains(targetDir, { "kiv_module_invoke_channel" });
}

std::vector<std::string> collectResourceDirs(const std::string& targetDir)
{
    std::vector<std::string> found;
    walkVisible(targetDir, [&](const WalkEntry& entry) {
        if (!entry.isDirectory || fs::path(entry.relativePath).filename() != "Resources")
            return true;
        std::error_code error;
        if (!fs::is_empty(entry.path, error) && !error)
            found.push_back(entry.relativePath);
        return true;
    });
    std::sort(found.begin(), found.end());
    return found;
}

LoaderResult<std::string> makeBuildFile(const std::string& hostRoot, const std::vector<std::string>& resourceDirs, bool includeXPCKit)
{
    auto sdk = KIV_TRY(bracket((fs::path(hostRoot) / kHostSDKFile).string()));
    std::string text = "cmake_minimum_required(VERSION 3.25)\n"
                       "# GENERATED BY ModuleLoader — do not edit by hand.\n"
                       "project(KivLoadedModule LANGUAGES CXX)\n\n"
                       "set(CMAKE_CXX_STANDARD 23)\n"
                       "set(CMAKE_CXX_STANDARD_REQUIRED ON)\n"
                       "set(CMAKE_CXX_VISIBILITY_PRESET hidden)\n"
                       "find_program(KIV_MODULE_CCACHE ccache)\n"
                       "if(KIV_MODULE_CCACHE)\n"
                       "    set(CMAKE_CXX_COMPILER_LAUNCHER \"${KIV_MODULE_CCACHE}\")\n"
                       "endif()\n";
    text += "include(" + sdk + ")\n\n";
    std::vector<std::string> patterns;
    for (auto extension : language::kCompiledExtensions)
        patterns.push_back(fmt::format("\"${{CMAKE_CURRENT_SOURCE_DIR}}/{}/*{}\"", kTargetFolder, extension));
    text += fmt::format("file(GLOB_RECURSE KIV_MODULE_SOURCES CONFIGURE_DEPENDS {})\n", fmt::join(patterns, " "));
    text += "add_library(KivLoadedModule SHARED ${KIV_MODULE_SOURCES})\n";
    text += "target_link_libraries(KivLoadedModule PRIVATE\n"
            "    Kiv::AppControl\n    Kiv::AppKit\n    Kiv::Theme\n    Kiv::Geometry\n    Kiv::ArtRenderers";
    if (includeXPCKit) {
        // The module runtime kit is linked only into modules that use it or
        // run in a module host, so an ordinary module opened in the
        // application pulls no second copy of the kit's state into it.
        text += "\n    Kiv::ModXPC\n    Kiv::ModXPCUI\n    Kiv::ModXPCBridge";
    }
    text += ")\n";
    for (std::size_t index = 0; index < resourceDirs.size(); ++index) {
        auto from = KIV_TRY(bracket(std::string(kTargetFolder) + "/" + resourceDirs[index]));
        auto to = KIV_TRY(bracket(std::string(kResourceBundle) + "/" + resourceDirs[index]));
        text += fmt::format("set(KIV_RESOURCES_FROM_{0} {1})\nset(KIV_RESOURCES_TO_{0} {2})\n"
                            "add_custom_command(TARGET KivLoadedModule POST_BUILD COMMAND \"${{CMAKE_COMMAND}}\" -E copy_directory\n"
                            "    \"${{CMAKE_CURRENT_SOURCE_DIR}}/${{KIV_RESOURCES_FROM_{0}}}\" \"${{CMAKE_BINARY_DIR}}/${{KIV_RESOURCES_TO_{0}}}\")\n",
            index, from, to);
    }
    return text;
}

LoaderResult<void> setUp(const std::string& shadowDir, const std::string& sourcesDir, const std::string& hostRoot, bool includeXPCKit)
{
    auto targetDir = shadowDir + "/" + std::string(kTargetFolder);
    std::error_code ignored;
    fs::remove_all(shadowDir + "/.build", ignored);
    fs::remove_all(targetDir, ignored);
    std::error_code error;
    fs::create_directories(targetDir, error);
    if (error)
        return setupFailure("", error);
    KIV_TRY(copySources(sourcesDir, targetDir));
    KIV_TRY(copyResources(sourcesDir, targetDir));
    if (includeXPCKit)
        KIV_TRY(writeBridgeEntry(targetDir));
    auto resources = collectResourceDirs(targetDir);
    if (!resources.empty())
        base::KIVLog::info(fmt::format("declaring resources: {}", fmt::join(resources, ", ")), "ModuleLoader");
    auto buildFile = KIV_TRY(makeBuildFile(hostRoot, resources, includeXPCKit));
    if (auto written = base::writeFileAtomically(shadowDir + "/" + std::string(language::kBuildFile), buildFile); !written)
        return loaderFailure(Kind::shadowSetupFailed, "CMakeLists.txt write: " + written.error().message);
    return {};
}

LoaderResult<std::string> findBuiltLibrary(const std::string& shadowDir)
{
    auto debug = shadowDir + "/.build/debug/libKivLoadedModule.so";
    for (const auto& candidate : { debug, shadowDir + "/.build/release/libKivLoadedModule.so" }) {
        std::error_code error;
        if (fs::exists(candidate, error))
            return fs::path(candidate).lexically_normal().string();
    }
    return loaderFailure(Kind::dylibNotFound, debug);
}

std::string_view bridgeEntrySource()
{
    return R"cpp(// GENERATED BY ModuleLoader — XPC bridge entry. Do not edit.
// Forwards the module C interface to XPCAppBridge, so that an ordinary
// in-process-style module runs in a module host unchanged.

#include <kiv_module.h>
#include <KivModXPCBridge/XPCAppBridge.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void writeResult(const std::string& result, uint8_t** outBytes, int32_t* outLen)
{
    if (result.empty()) {
        if (outBytes)
            *outBytes = nullptr;
        if (outLen)
            *outLen = 0;
        return;
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(result.size()));
    if (!buffer)
        return;
    std::memcpy(buffer, result.data(), result.size());
    if (outBytes)
        *outBytes = buffer;
    else
        std::free(buffer);
    if (outLen)
        *outLen = static_cast<int32_t>(result.size());
}

void writeError(const std::string& message, char** errMsg)
{
    if (!errMsg)
        return;
    auto* copy = static_cast<char*>(std::malloc(message.size() + 1));
    if (!copy)
        return;
    std::memcpy(copy, message.c_str(), message.size() + 1);
    *errMsg = copy;
}

} // namespace

extern "C" KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks_v2(KivModPostSurfaceFrameFn, KivModPostEventFn,
    KivModPostLogFn postLog, KivModPostLayerHostContextFn postLayerHostContext)
{
    kiv::modxpc::XPCAppBridge::shared().attach(postLayerHostContext, postLog);
}

extern "C" KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t* payload, int32_t payloadLen,
    uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    auto& bridge = kiv::modxpc::XPCAppBridge::shared();
    std::string_view name = channel ? channel : "";
    if (name == "list-apps") {
        writeResult(bridge.listAppsJSON(), outBytes, outLen);
        return 0;
    }
    if (name == "activate") {
        std::string_view bytes;
        if (payload && payloadLen > 0)
            bytes = std::string_view(reinterpret_cast<const char*>(payload), static_cast<size_t>(payloadLen));
        auto activation = bridge.activate(kiv::modxpc::XPCAppBridge::appIdFromActivatePayload(bytes));
        if (!activation.ok) {
            writeError(activation.error.value_or("activate failed"), errMsg);
            return 1;
        }
        writeResult("ok", outBytes, outLen);
        return 0;
    }
    if (name == "deactivate") {
        bridge.deactivate();
        writeResult("ok", outBytes, outLen);
        return 0;
    }
    writeError("unknown channel: " + std::string(name), errMsg);
    return 1;
}

extern "C" KIV_MODULE_EXPORT void kiv_module_input_event(const uint8_t* bytes, int32_t len)
{
    if (bytes && len > 0)
        kiv::modxpc::XPCAppBridge::shared().deliverInput(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len)));
}

extern "C" KIV_MODULE_EXPORT void kiv_module_render_size(int32_t widthPx, int32_t heightPx, double scaleFactor)
{
    kiv::modxpc::XPCAppBridge::shared().setRenderSize(widthPx, heightPx, scaleFactor);
}
)cpp";
}

} // namespace kiv::didodura::shadow
