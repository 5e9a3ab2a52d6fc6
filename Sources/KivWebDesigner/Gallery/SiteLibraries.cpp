/*
 * Carries the script libraries inside the program and copies them into projects. The assembler
 * places each file's bytes between two labels, siteLibraries turns the label pairs into views with
 * their project paths, and bundleSiteLibraries writes out those that a project lacks or holds in
 * another form.
 */
#include "KivWebDesigner/Gallery/SiteLibraries.h"

#include "KivWebDesigner/ConfinedFolder.h"

#include "KivBase/KIVLog.h"
#include "KivText/LogText.h"

#include <algorithm>
#include <array>

// The files are linked in as they are; the folder comes from the build.
#define KIV_SITE_LIBRARY(symbol, file)                                                                                             \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n.hidden " #symbol "\n" #symbol ":\n.incbin \"" KIV_SITE_LIBRARIES_DIR \
            "/" file "\"\n.global " #symbol "_end\n.hidden " #symbol "_end\n" #symbol "_end:\n.byte 0\n.previous\n");                \
    extern "C" const char symbol[];                                                                                                 \
    extern "C" const char symbol##_end[];

KIV_SITE_LIBRARY(kiv_site_three_module, "three.module.min.js")
KIV_SITE_LIBRARY(kiv_site_gltf_loader, "loaders/GLTFLoader.js")
KIV_SITE_LIBRARY(kiv_site_buffer_geometry_utils, "utils/BufferGeometryUtils.js")
KIV_SITE_LIBRARY(kiv_site_module_shims, "es-module-shims.js")

namespace kiv::webdesigner {

namespace {

// The length comes from the two labels, so zero bytes in a file do no harm and the zero byte
// placed after the end label is not counted.
std::string_view between(const char* begin, const char* end)
{
    return { begin, static_cast<std::size_t>(end - begin) };
}

} // namespace

std::span<const SiteLibraryFile> siteLibraries()
{
    // Static, because the returned span points into this array and must outlive the call.
    static const std::array<SiteLibraryFile, 4> files { {
        { kThreeModulePath, between(kiv_site_three_module, kiv_site_three_module_end) },
        { kGLTFLoaderPath, between(kiv_site_gltf_loader, kiv_site_gltf_loader_end) },
        // The loader imports it from its own folder's sibling.
        { "assets/lib/utils/BufferGeometryUtils.js", between(kiv_site_buffer_geometry_utils, kiv_site_buffer_geometry_utils_end) },
        { kModuleShimsPath, between(kiv_site_module_shims, kiv_site_module_shims_end) },
    } };
    return files;
}

void bundleSiteLibraries(const std::string& projectDir)
{
    const ConfinedFolder project(projectDir);
    for (const auto& file : siteLibraries()) {
        // A file that cannot be read compares unequal to the library's bytes, so it is written
        // just like one that differs.
        if (project.readFile(file.path, file.bytes.size() + 1) == std::optional<std::string>(std::string(file.bytes)))
            continue;
        if (auto written = project.writeFile(file.path, file.bytes); !written)
            base::KIVLog::info("[WebDesigner] " + text::boundedForLog(written.error().message, 1000), "");
    }
}

std::string linkFromPage(std::string_view pagePath, std::string_view projectPath)
{
    std::string link;
    // For "a/b/viewer.html" there are two slashes, so the link starts with "../../"; a page at the
    // project's root gets the path unchanged.
    for (auto depth = std::ranges::count(pagePath, '/'); depth > 0; --depth)
        link += "../";
    return link + std::string(projectPath);
}

} // namespace kiv::webdesigner
