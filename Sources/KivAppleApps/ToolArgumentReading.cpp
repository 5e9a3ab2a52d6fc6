/*
 * Reads typed values out of a tool's JSON arguments and shortens long line lists for answers. The
 * readers look up a key, check the JSON type and return nothing or an empty list on a mismatch,
 * leaving it to the caller to refuse or use a default.
 */
#include "KivAppleApps/ToolArgumentReading.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <limits>

namespace kiv::appleapps {

std::optional<std::string> textArgument(const ToolArgs& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    if (found == args.end() || !found->second.is_string())
        return std::nullopt;
    return found->second.get<std::string>();
}

std::optional<std::string> nonEmptyTextArgument(const ToolArgs& args, std::string_view key)
{
    auto text = textArgument(args, key);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

std::optional<int> integerArgument(const ToolArgs& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    // A number written with a fraction, even 5.0, is a floating-point value in JSON here and
    // counts as absent.
    if (found == args.end() || !found->second.is_number_integer())
        return std::nullopt;
    // Unsigned values are taken first because one above the signed 64-bit range would turn
    // negative if read as signed. 3000000000 becomes 2147483647.
    if (found->second.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(found->second.get<std::uint64_t>(), std::numeric_limits<int>::max()));
    return static_cast<int>(std::clamp<std::int64_t>(found->second.get<std::int64_t>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::vector<std::string> textListArgument(const ToolArgs& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    if (found == args.end() || !found->second.is_array())
        return {};
    std::vector<std::string> values;
    for (const auto& entry : found->second) {
        // One element of another type discards the whole list: ["a", 1] gives an empty result, not
        // "a" alone.
        if (!entry.is_string())
            return {};
        values.push_back(entry.get<std::string>());
    }
    return values;
}

std::optional<bool> booleanArgument(const ToolArgs& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    if (found == args.end() || !found->second.is_boolean())
        return std::nullopt;
    return found->second.get<bool>();
}

std::string limitedLines(const std::vector<std::string>& lines, std::size_t limit, std::string_view moreLead)
{
    std::string out;
    const std::size_t shown = std::min(lines.size(), limit);
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0)
            out += '\n';
        out += lines[index];
    }
    // With five lines, a limit of 3 and the lead "+", the text ends in "+2 more" on its own line.
    if (lines.size() > limit)
        out += fmt::format("\n{}{} more", moreLead, lines.size() - limit);
    return out;
}

} // namespace kiv::appleapps
