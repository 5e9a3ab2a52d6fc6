/*
 * Converts loosely typed JSON values, numbers or numeric text, to a double or a 64-bit integer.
 * Both functions take a pointer that may be null and answer null, a wrong type or unreadable text
 * with an empty optional.
 */
#include "KivMemoryLab/LenientNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace kiv::memorylab {

namespace {

locale_t cLocale()
{
    // Made once and kept for the life of the process. Under a global locale with a decimal comma,
    // plain strtod would stop at the point in "0.5".
    static const locale_t locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::optional<double> lenientDouble(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (!value->is_string())
        return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    // strtod skips leading blanks by itself, so the end check below would let " 1.5" through.
    if (text.empty() || isBlank(text.front()))
        return std::nullopt;
    char* end = nullptr;
    double parsed = ::strtod_l(text.c_str(), &end, cLocale());
    // Comparing with the full size refuses "1.5x", text without a number (where `end` stays at the
    // start) and text with an embedded zero byte.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return parsed;
}

std::optional<std::int64_t> lenientInteger(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // 2.5 becomes 3 and -2.5 becomes -3. The range is checked after rounding, because casting
        // a double outside it is undefined.
        double rounded = std::round(value->get<double>());
        // 2^63 itself is out of range; every double below it converts.
        if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(rounded);
    }
    if (!value->is_string())
        return std::nullopt;
    std::string_view text = value->get_ref<const std::string&>();
    // from_chars accepts a minus but no plus, so the plus is removed by hand. "+-5" must then be
    // refused here, or it would be read as -5.
    bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-'))
        return std::nullopt;
    std::int64_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // "12abc" fails on the end position, and digits beyond the 64-bit range fail on the error
    // code.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return parsed;
}

} // namespace kiv::memorylab
