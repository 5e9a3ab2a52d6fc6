#pragma once

// The one place that says what a Kiv module is made of as source code.
// Modules are C++ libraries built with CMake against Kiv's own headers and
// shared libraries; the scaffolds, the preflight checks, the tool texts the
// model reads, the static analysis gate, the build and the app auto-opener all
// read these names from here, so changing the module language is one edit.

#include <array>
#include <string>
#include <string_view>

namespace kiv::didodura::language {

// Name of the language as texts addressed to a module author spell it.
inline constexpr std::string_view kLanguageName = "C++";

// --- Files of a module bundle --------------------------------------------

// Folder of a bundle (and of a draft) that holds the module's sources.
inline constexpr std::string_view kSourcesFolder = "Sources";
// Generated entry file, relative to the bundle folder.
inline constexpr std::string_view kEntryFile = "Sources/ModuleEntry.cpp";
// Its name alone, for texts that speak of the file inside Sources/.
inline constexpr std::string_view kEntryFileName = "ModuleEntry.cpp";
// Build description of the generated package around a module's sources.
inline constexpr std::string_view kBuildFile = "CMakeLists.txt";

// Extensions (with the dot, compared case-sensitively) of the files that are
// module source: compiled, scanned by the gate, counted by the preflight.
inline constexpr std::array<std::string_view, 7> kSourceExtensions = {
    ".cpp", ".cc", ".cxx", ".h", ".hpp", ".qml", ".js",
};
// Extensions of the files that the compiler itself translates; a bundle with
// none of them has nothing to build.
inline constexpr std::array<std::string_view, 3> kCompiledExtensions = { ".cpp", ".cc", ".cxx" };

inline bool hasExtensionIn(std::string_view path, const auto& extensions)
{
    for (std::string_view extension : extensions) {
        if (path.size() > extension.size() && path.ends_with(extension))
            return true;
    }
    return false;
}
inline bool isSourceFile(std::string_view path) { return hasExtensionIn(path, kSourceExtensions); }
inline bool isCompiledFile(std::string_view path) { return hasExtensionIn(path, kCompiledExtensions); }

// --- The entry point -------------------------------------------------------

// The C symbol the loader looks up and calls once after loading the library.
inline constexpr std::string_view kEntrySymbol = "kiv_module_main";
// The module C header that declares the entry and the other kiv_module_*
// functions, and the include line that brings it in.
inline constexpr std::string_view kModuleHeader = "kiv_module.h";
inline constexpr std::string_view kModuleHeaderInclude = "#include <kiv_module.h>";
// The declaration every module's entry file carries, with kEntrySymbol as
// the name.
inline constexpr std::string_view kEntryDeclaration = "extern \"C\" KIV_MODULE_EXPORT int32_t kiv_module_main()";

// The declaration of an entry point of another name, as error texts show it.
std::string entryDeclarationFor(std::string_view symbol);

// --- What a module's entry does --------------------------------------------

// The app contract a module's app types derive from; a source file without
// this word declares no app.
inline constexpr std::string_view kAppTypeMarker = "KivApp";
// The calls by which a module's entry registers its apps and its controls.
inline constexpr std::string_view kAppRegistryCall = "KivAppRegistry::shared().registerApp(";
inline constexpr std::string_view kControlRegistryCall = "KivControlRegistry::shared().registerApp(";
// Include markers of the module runtime kit: a bundle whose sources include
// one of them speaks the module host protocol and runs out of process.
inline constexpr std::array<std::string_view, 2> kKitIncludeMarkers = {
    "#include <KivModXPC/",
    "#include <KivModXPCUI/",
};

// ICU pattern (no options) that finds an app type's id in its source: the
// `id()` member whose body returns a string literal, for example
//   std::string id() const override { return "kiv.draft.weather"; }
// Group 1 is the id.
inline constexpr std::string_view kAppIdPattern =
    R"re(\bid\s*\(\s*\)[^{;"]*\{\s*return\s+[^";\n]*"([^"\n]+)")re";

// --- Texts -----------------------------------------------------------------

// What an install says of a bundle whose sources folder is missing.
inline constexpr std::string_view kBundleEmptyText = "Bundle has no C++ source files.";

// The description of a library that lacks its entry point `symbol`.
std::string entryPointMissingText(std::string_view symbol);

// Message of the gate's pseudo-rule for prebuilt files, after the extension.
inline constexpr std::string_view kBinaryArtifactTail = ") — mods ship C++ source, not prebuilt blobs.";

} // namespace kiv::didodura::language
