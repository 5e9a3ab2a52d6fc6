/*
 * Reads tool arguments leniently and writes answers as JSON text. Missing or wrongly typed values
 * become a default or nothing, while overlong ids and prompts become an error text for the caller
 * to return. The readers expect a JSON object, which Viver::execute provides.
 */
#include "KivArtDrawing/ViverAnswers.h"

#include "KivArtDrawing/Viver.h"
#include "KivText/Text.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kiv::art::viveranswers {

std::string text(const nlohmann::json& answer)
{
    try {
        // dump throws on text that is not valid UTF-8; the catch keeps that from leaving the tool.
        return answer.dump();
    } catch (const nlohmann::json::exception&) {
        return R"({"ok":false,"error":"json encoding failed"})";
    }
}

std::int64_t wholeNumber(const nlohmann::json& args, std::string_view key, std::int64_t fallback)
{
    auto found = args.find(key);
    if (found == args.end())
        return fallback;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed maximum would turn negative in the cast.
    if (found->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (found->is_number_float()) {
        // Past the range of a whole number it is the nearest end of it.
        auto value = std::trunc(found->get<double>());
        // The limit lies just under 2^63, about 9.22e18, so the cast below stays in range. 1e30
        // gives the maximum, which callOf then clamps; 23.9 gives 23.
        if (value >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (value <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }
    return fallback;
}

std::optional<std::string> nonEmptyText(const nlohmann::json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

std::string promptOr(const nlohmann::json& args, std::string_view fallback)
{
    auto given = nonEmptyText(args, "prompt");
    if (!given || text::trimmedWhitespace(*given).empty())
        return std::string(fallback);
    return *given;
}

std::optional<std::string> overBounds(const nlohmann::json& args, std::initializer_list<std::string_view> idKeys)
{
    for (auto key : idKeys) {
        // Missing or empty ids pass; callers check for those. 128 characters are accepted, 129 are
        // not.
        if (auto id = nonEmptyText(args, key); id && text::characterCount(*id) > Viver::kMaxIdCharacters)
            return fmt::format("`{}` is longer than {} characters: pass the id a previous tool answered.", key, Viver::kMaxIdCharacters);
    }
    if (auto prompt = nonEmptyText(args, "prompt"); prompt && text::characterCount(*prompt) > Viver::kMaxPromptCharacters)
        return fmt::format("`prompt` is longer than {} characters: shorten the caption.", Viver::kMaxPromptCharacters);
    return std::nullopt;
}

} // namespace kiv::art::viveranswers
