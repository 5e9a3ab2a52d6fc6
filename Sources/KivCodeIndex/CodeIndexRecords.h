#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <string>

namespace kiv::codeindex {

// One indexed file: its absolute path, lower-case extension without the dot,
// size in bytes, modification time in seconds since 1970 (with fraction),
// line count and the folder that holds it.
struct CodeIndexFile {
    std::string path;
    std::string ext;
    std::int64_t size { 0 };
    double mtime { 0 };
    int lines { 0 };
    std::string parentDir;

    friend bool operator==(const CodeIndexFile&, const CodeIndexFile&) = default;
};

// One declaration found in a file: the keyword that declares it, the
// declared name and its 1-based line.
struct CodeIndexSymbol {
    std::string filePath;
    std::string kind;
    std::string name;
    int line { 0 };

    friend bool operator==(const CodeIndexSymbol&, const CodeIndexSymbol&) = default;
};

// The JSON forms, keyed by the field names; decoding requires every key with
// its type.
nlohmann::json toJson(const CodeIndexFile& file);
nlohmann::json toJson(const CodeIndexSymbol& symbol);
Expected<CodeIndexFile> fileFromJson(const nlohmann::json& value);
Expected<CodeIndexSymbol> symbolFromJson(const nlohmann::json& value);

} // namespace kiv::codeindex
