#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kiv::webdesigner {

// The script libraries a site's 3D pages load from the site itself, so a
// published site needs no outside host: three.js 0.160 (module build) with
// its glTF loader, and the import-map shim 1.10 for browsers without
// import maps. The build carries their bytes.
struct SiteLibraryFile {
    // Inside the project.
    std::string_view path;
    std::string_view bytes;
};

inline constexpr std::string_view kThreeModulePath = "assets/lib/three.module.min.js";
inline constexpr std::string_view kGLTFLoaderPath = "assets/lib/loaders/GLTFLoader.js";
inline constexpr std::string_view kModuleShimsPath = "assets/lib/es-module-shims.js";

std::span<const SiteLibraryFile> siteLibraries();

// Writes every library into the project where it is missing or differs;
// a failed write is logged and left for the next page that needs them.
void bundleSiteLibraries(const std::string& projectDir);

// `projectPath` as a link from the page at `pagePath` (both inside the
// project): one "../" per folder of the page.
std::string linkFromPage(std::string_view pagePath, std::string_view projectPath);

} // namespace kiv::webdesigner
