#pragma once

#include "KivAppleApps/AppleAppsError.h"
#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::appleapps {

using ToolArgs = nlohmann::json::object_t;

// A value of another JSON type counts as absent, as does an empty text
// where the tools say so.
std::optional<std::string> textArgument(const ToolArgs& args, std::string_view key);
std::optional<std::string> nonEmptyTextArgument(const ToolArgs& args, std::string_view key);
std::optional<bool> booleanArgument(const ToolArgs& args, std::string_view key);
// A whole number, held to the range of an int.
std::optional<int> integerArgument(const ToolArgs& args, std::string_view key);
// Empty unless the value is a list whose every element is a text.
std::vector<std::string> textListArgument(const ToolArgs& args, std::string_view key);

// The first `limit` lines joined by line feeds, then "\n" + `moreLead` +
// the count left out + " more" when there were more.
std::string limitedLines(const std::vector<std::string>& lines, std::size_t limit, std::string_view moreLead);

// A driver's failure as the tool host reports it, "<family> tool error:
// <description>", apart from the family's own refusals, which are its
// sentences alone.
inline std::unexpected<Error> failedWith(std::string_view family, const AppleAppsError& error)
{
    return std::unexpected(Error { std::string(family) + " tool error: " + error.description() });
}

} // namespace kiv::appleapps
