#include "KivShell/SourceLanguage.h"

#include "KivText/Text.h"

#include <utility>

namespace kiv::shell {

namespace {

constexpr std::array<std::string_view, 14> kLanguageNames { "swift", "python", "javascript", "typescript", "go", "rust", "ruby", "java",
    "kotlin", "c", "cpp", "objc", "shell", "unknown" };
constexpr std::array<std::string_view, 10> kKindNames { "function", "method", "class", "struct", "enum", "protocol", "interface",
    "variable", "constant", "type" };

constexpr std::array<std::pair<std::string_view, SourceLanguage>, 25> kExtensions { {
    { "swift", SourceLanguage::swift },
    { "py", SourceLanguage::python },
    { "js", SourceLanguage::javascript },
    { "jsx", SourceLanguage::javascript },
    { "mjs", SourceLanguage::javascript },
    { "cjs", SourceLanguage::javascript },
    { "ts", SourceLanguage::typescript },
    { "tsx", SourceLanguage::typescript },
    { "go", SourceLanguage::go },
    { "rs", SourceLanguage::rust },
    { "rb", SourceLanguage::ruby },
    { "java", SourceLanguage::java },
    { "kt", SourceLanguage::kotlin },
    { "kts", SourceLanguage::kotlin },
    { "c", SourceLanguage::c },
    { "h", SourceLanguage::c },
    { "cpp", SourceLanguage::cpp },
    { "cc", SourceLanguage::cpp },
    { "cxx", SourceLanguage::cpp },
    { "hpp", SourceLanguage::cpp },
    { "m", SourceLanguage::objc },
    { "mm", SourceLanguage::objc },
    { "sh", SourceLanguage::shell },
    { "bash", SourceLanguage::shell },
    { "zsh", SourceLanguage::shell },
} };

} // namespace

std::string_view rawValue(SourceLanguage language)
{
    return kLanguageNames[static_cast<std::size_t>(language)];
}

std::optional<SourceLanguage> sourceLanguageNamed(std::string_view name)
{
    for (auto language : kAllSourceLanguages) {
        if (rawValue(language) == name)
            return language;
    }
    return std::nullopt;
}

SourceLanguage sourceLanguageFromExtension(std::string_view extension)
{
    if (extension.empty())
        return SourceLanguage::unknown;
    auto lowered = text::lowercased(extension);
    for (const auto& [known, language] : kExtensions) {
        if (known == lowered)
            return language;
    }
    return SourceLanguage::unknown;
}

SourceLanguage sourceLanguageOfPath(std::string_view path)
{
    auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? SourceLanguage::unknown : sourceLanguageFromExtension(name.substr(dot + 1));
}

std::string_view rawValue(SymbolKind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<SymbolKind> symbolKindNamed(std::string_view name)
{
    for (auto kind : kAllSymbolKinds) {
        if (rawValue(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace kiv::shell
