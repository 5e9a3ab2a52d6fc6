/*
 * Works out where the loader's folders are, either from the data layout and environment variables
 * or, with `under`, from a single root. It only composes path strings and creates no folder.
 */
#include "KivDidOdura/ModuleDirectories.h"

#include "KivBase/Environment.h"

#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

std::string overridden(const char* variable, std::string fallback)
{
    return base::environmentValue(variable).value_or(std::move(fallback));
}

std::string executableFolder()
{
    // Linux exposes the running program as this link, so the result doesn't depend on the working
    // directory or on how the program was started.
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    return executable.parent_path().string();
}

} // namespace

ModuleDirectories ModuleDirectories::resolve(const base::DataLayout& layout)
{
    const auto& supportFolder = layout.support;
    // Goes up from the executable's folder: /usr/bin/kiv gives /usr/bin, then /usr, and so
    // /usr/share/kiv/core-modules.
    auto coreDefault = std::filesystem::path(executableFolder()).parent_path() / "share/kiv/core-modules";
    return {
        .loadedModules = overridden("KIV_LOADED_MODULES_DIR", supportFolder + "/loaded-modules"),
        .personalModules = overridden("KIV_PERSONAL_MODULES_DIR", supportFolder + "/personal-modules"),
        .coreModules = overridden("KIV_CORE_MODULES_DIR", coreDefault.lexically_normal().string()),
        .publishedModules = publishedModulesOverride().value_or(layout.publishedModulesDirectory()),
        .storeQuarantine = layout.data + "/virurodo-quarantine",
    };
}

std::optional<std::string> ModuleDirectories::publishedModulesOverride()
{
    return base::environmentValue("KIV_PUBLISHED_MODULES_DIR");
}

// Reads no environment variables, so overrides set in the surrounding shell can't redirect these
// folders.
ModuleDirectories ModuleDirectories::under(const std::string& root)
{
    return {
        .loadedModules = root + "/Kiv/loaded-modules",
        .personalModules = root + "/Kiv/personal-modules",
        .coreModules = root + "/core-modules",
        .publishedModules = root + "/published-modules",
        .storeQuarantine = root + "/virurodo-quarantine",
    };
}

} // namespace kiv::didodura
