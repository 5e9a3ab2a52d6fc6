#pragma once

#include "KivShell/SourceLanguage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shell {

struct CodeSymbol {
    std::string name;
    SymbolKind kind { SymbolKind::Function };
    std::string filePath;
    std::int64_t lineNumber { 0 };
    // The whole line without the spaces and tabs around it.
    std::string signature;
    friend bool operator==(const CodeSymbol&, const CodeSymbol&) = default;
};

// What the line patterns found in one file's text. A line on which a
// pattern ran over its time is passed over, and `linesSkipped` says so.
struct ExtractedCode {
    std::vector<CodeSymbol> symbols;
    std::vector<std::string> imports;
    bool linesSkipped { false };
};

// The declarations and imports of `content` by the fixed patterns of its
// language, symbols in line order and, within a line, in pattern order.
ExtractedCode extractCode(std::string_view content, SourceLanguage language, const std::string& filePath);

} // namespace kiv::shell
