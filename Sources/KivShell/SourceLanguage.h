#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::shell {

enum class SourceLanguage { swift, python, javascript, typescript, go, rust, ruby, java, kotlin, c, cpp, objc, shell, unknown };

inline constexpr std::array<SourceLanguage, 14> kAllSourceLanguages { SourceLanguage::swift, SourceLanguage::python,
    SourceLanguage::javascript, SourceLanguage::typescript, SourceLanguage::go, SourceLanguage::rust, SourceLanguage::ruby,
    SourceLanguage::java, SourceLanguage::kotlin, SourceLanguage::c, SourceLanguage::cpp, SourceLanguage::objc, SourceLanguage::shell,
    SourceLanguage::unknown };

std::string_view rawValue(SourceLanguage language);
// Exactly one of the fourteen names, letter case included.
std::optional<SourceLanguage> sourceLanguageNamed(std::string_view name);
// By the text after the file name's last dot, in any letter case.
SourceLanguage sourceLanguageFromExtension(std::string_view extension);
// By the file name (or path) the extension is taken from.
SourceLanguage sourceLanguageOfPath(std::string_view path);

// Several kinds are C++ keywords, hence the capitals; their names are lower-case.
enum class SymbolKind { Function, Method, Class, Struct, Enum, Protocol, Interface, Variable, Constant, Type };

inline constexpr std::array<SymbolKind, 10> kAllSymbolKinds { SymbolKind::Function, SymbolKind::Method, SymbolKind::Class,
    SymbolKind::Struct, SymbolKind::Enum, SymbolKind::Protocol, SymbolKind::Interface, SymbolKind::Variable, SymbolKind::Constant,
    SymbolKind::Type };

std::string_view rawValue(SymbolKind kind);
std::optional<SymbolKind> symbolKindNamed(std::string_view name);

} // namespace kiv::shell
