/*
 * Converts index records to JSON objects and back. Encoding cannot be refused, while decoding
 * checks the shape first and then reads one member after another, so the first one that fails
 * decides the error. Keys that are not asked for are ignored.
 */
#include "KivCodeIndex/CodeIndexRecords.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <limits>

namespace kiv::codeindex {

namespace {

Expected<int> int32Member(const nlohmann::json& value, std::string_view key)
{
    // Checked while still wide, because a cast would silently change a value that does not fit:
    // 2147483647 passes, 2147483648 fails with the key's name in the message.
    auto number = KIV_TRY(json::integer(value, key));
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return fail(fmt::format("'{}' is outside the 32-bit range", key));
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
    // Tested before any member is read, so an array or a plain value gets a message about the
    // record and not about a key.
    if (!value.is_object())
        return fail("a code index file must be a JSON object");
    auto path = KIV_TRY(json::string(value, "path"));
    auto ext = KIV_TRY(json::string(value, "ext"));
    auto size = KIV_TRY(json::integer(value, "size"));
    auto mtime = KIV_TRY(json::number(value, "mtime"));
    // Only the line count is narrowed to int; the size keeps its full width.
    auto lines = KIV_TRY(int32Member(value, "lines"));
    auto parentDir = KIV_TRY(json::string(value, "parentDir"));
    return CodeIndexFile { std::move(path), std::move(ext), size, mtime, lines, std::move(parentDir) };
}

Expected<CodeIndexSymbol> symbolFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("a code index symbol must be a JSON object");
    auto filePath = KIV_TRY(json::string(value, "filePath"));
    auto kind = KIV_TRY(json::string(value, "kind"));
    auto name = KIV_TRY(json::string(value, "name"));
    auto line = KIV_TRY(int32Member(value, "line"));
    return CodeIndexSymbol { std::move(filePath), std::move(kind), std::move(name), line };
}

} // namespace kiv::codeindex
