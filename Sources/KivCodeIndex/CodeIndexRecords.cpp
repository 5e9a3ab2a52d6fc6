#include "KivCodeIndex/CodeIndexRecords.h"

#include "KivBase/Json.h"

#include <limits>

namespace kiv::codeindex {

namespace {

Expected<int> int32Member(const nlohmann::json& value, std::string_view key)
{
    auto number = KIV_TRY(json::integer(value, key));
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return fail("'" + std::string(key) + "' is outside the 32-bit range");
    return static_cast<int>(number);
}

} // namespace

nlohmann::json toJson(const CodeIndexFile& file)
{
    return { { "path", file.path }, { "ext", file.ext }, { "size", file.size }, { "mtime", file.mtime }, { "lines", file.lines },
        { "parentDir", file.parentDir } };
}

nlohmann::json toJson(const CodeIndexSymbol& symbol)
{
    return { { "filePath", symbol.filePath }, { "kind", symbol.kind }, { "name", symbol.name }, { "line", symbol.line } };
}

Expected<CodeIndexFile> fileFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("a code index file must be a JSON object");
    return CodeIndexFile { .path = KIV_TRY(json::string(value, "path")),
        .ext = KIV_TRY(json::string(value, "ext")),
        .size = KIV_TRY(json::integer(value, "size")),
        .mtime = KIV_TRY(json::number(value, "mtime")),
        .lines = KIV_TRY(int32Member(value, "lines")),
        .parentDir = KIV_TRY(json::string(value, "parentDir")) };
}

Expected<CodeIndexSymbol> symbolFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("a code index symbol must be a JSON object");
    return CodeIndexSymbol { .filePath = KIV_TRY(json::string(value, "filePath")),
        .kind = KIV_TRY(json::string(value, "kind")),
        .name = KIV_TRY(json::string(value, "name")),
        .line = KIV_TRY(int32Member(value, "line")) };
}

} // namespace kiv::codeindex
