#include "KivDidOdura/Tools/StructuralPreflight.h"

#include "KivDidOdura/DirectoryWalk.h"
#include "KivDidOdura/ModuleLanguage.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

// No module source comes near this; a bigger file is not read.
constexpr std::size_t kMaxSourceBytes = 8 * 1024 * 1024;
constexpr std::string_view kExternC = "extern \"C\"";

std::optional<std::string> readText(const std::string& path)
{
    auto bytes = base::readRegularFileNoFollow(path, kMaxSourceBytes);
    if (!bytes || !text::isValidUtf8(*bytes))
        return std::nullopt;
    return bytes;
}

// The entry file alone when it can be read, even empty; else every source
// file under Sources/, each followed by a line feed, and nothing when there
// is none.
std::optional<std::string> sourceText(const std::string& bundle)
{
    if (auto entry = readText(bundle + "/" + std::string(language::kEntryFile)))
        return entry;
    std::string gathered;
    walkDirectory(bundle + "/" + std::string(language::kSourcesFolder), HiddenEntries::include, [&gathered](const WalkEntry& entry) {
        if (entry.isRegularFile && language::isSourceFile(entry.relativePath)) {
            if (auto text = readText(entry.path))
                gathered += *text + "\n";
        }
        return true;
    });
    if (gathered.empty())
        return std::nullopt;
    return gathered;
}

// True when one C-linkage declaration names the entry symbol: the text from
// an `extern "C"` to the next brace or semicolon (past the opening brace of
// an `extern "C" {` block) holds "kiv_module_main(".
bool declaresEntry(std::string_view source)
{
    auto symbol = std::string(language::kEntrySymbol) + "(";
    for (auto at = source.find(kExternC); at != std::string_view::npos; at = source.find(kExternC, at + 1)) {
        auto rest = source.substr(at + kExternC.size());
        auto start = rest.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && rest[start] == '{')
            rest.remove_prefix(start + 1);
        auto declaration = rest.substr(0, rest.find_first_of("{;"));
        if (declaration.find(symbol) != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> structuralPreflight(const std::string& manifestPath)
{
    auto bytes = base::readRegularFile(manifestPath);
    auto manifest = bytes ? json::parse(*bytes) : Expected<json::Value>(fail("unreadable"));
    if (!manifest || !manifest->is_object())
        return "manifest.json missing or unreadable at " + manifestPath;
    const auto* targetAppId = json::findString(*manifest, "targetAppId");
    if (!targetAppId || targetAppId->empty())
        return "manifest is missing or empty `targetAppId`";

    auto bundle = fs::path(manifestPath).parent_path().string();
    auto source = sourceText(bundle);
    if (!source)
        return fmt::format("no {} sources found under {}/{} — forge_publish needs at least one {} file in {}/", language::kLanguageName, bundle,
            language::kSourcesFolder, language::kCompiledExtensions.front(), language::kSourcesFolder);
    if (!declaresEntry(*source))
        return fmt::format("{} is missing the required `{}` entry. Without it, dlopen succeeds but the module never registers — the dock stays empty. Add the entry that calls {}std::make_shared<YourApp>()).",
            language::kEntryFile, language::kEntryDeclaration, language::kAppRegistryCall);
    bool callsApps = source->find(language::kAppRegistryCall) != std::string::npos;
    if (!callsApps && source->find(language::kControlRegistryCall) != std::string::npos)
        return fmt::format("kiv_module_main is calling {}...) — wrong registry. The dock reads from KivAppRegistry. Replace with `{}std::make_shared<YourApp>())` so apps[id] gets populated. KivControlRegistry is a separate singleton for non-app controls.",
            language::kControlRegistryCall, language::kAppRegistryCall);
    if (!callsApps)
        return fmt::format("kiv_module_main does not call {}...). Without registration, the library loads but the dock sees nothing. Add `{}std::make_shared<YourApp>());` inside kiv_module_main.",
            language::kAppRegistryCall, language::kAppRegistryCall);
    auto quoted = "\"" + *targetAppId + "\"";
    if (source->find(quoted) == std::string::npos)
        return fmt::format("{} source never references the manifest's targetAppId `{}` (looked for `{}`). The app's `id()` MUST return the manifest's targetAppId or install(id:) will return false — the module builds but the dock can't find it. Fix the `id()` of the app class.",
            language::kLanguageName, *targetAppId, quoted);
    return std::nullopt;
}

} // namespace kiv::didodura
