#include "KivMemoryLab/LabFiles.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <fmt/format.h>
#include <limits>

#include <sys/stat.h>

namespace kiv::memorylab {

Expected<nlohmann::json> readLabFile(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(systemError("lstat", path));
    if (!S_ISREG(info.st_mode))
        return fail(path + " is not a regular file; give the path of the file itself, not a link or a folder.");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxLabFileBytes)
        return fail(path + " is larger than the 64 MiB a lab file may hold.");
    auto bytes = base::readRegularFileNoFollow(path, kMaxLabFileBytes);
    if (!bytes)
        return fail(path + " could not be read as a regular file of at most 64 MiB.");
    auto parsed = json::parse(*bytes, { .maxDepth = 64, .maxBytes = kMaxLabFileBytes });
    if (!parsed)
        return fail(path + " is not JSON: " + parsed.error().message);
    return std::move(*parsed);
}

Expected<std::int64_t> strictInteger(const nlohmann::json& value, std::string_view what)
{
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(std::string(what) + " is above the 64-bit signed range.");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return fail(std::string(what) + " must be a whole number written without a fraction, not " + json::dump(value) + ".");
}

Expected<std::vector<std::int64_t>> strictIntegers(const nlohmann::json& object, std::string_view key)
{
    const auto* list = KIV_TRY(json::array(object, key));
    std::vector<std::int64_t> values;
    values.reserve(list->size());
    for (const auto& element : *list)
        values.push_back(KIV_TRY(strictInteger(element, fmt::format("each of '{}'", key))));
    return values;
}

Expected<const nlohmann::json*> boundedArray(const nlohmann::json& object, std::string_view key, std::size_t limit)
{
    const auto* list = KIV_TRY(json::array(object, key));
    if (list->size() > limit)
        return fail(fmt::format("'{}' holds {} entries; at most {} are read.", key, list->size(), limit));
    return list;
}

} // namespace kiv::memorylab
