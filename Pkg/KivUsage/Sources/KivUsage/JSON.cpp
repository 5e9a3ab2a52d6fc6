/*
 * Converts values to and from JSON without keeping state. Dates and bytes pass through matching
 * encoder and decoder methods, and the decoder reports bad input as an error result.
 */
#include "KivUsage/JSON.h"

#include "KivBase/Base64.h"

namespace kiv::usage {

std::string JSONEncoder::encode(const nlohmann::json& value) const
{
    // Invalid UTF-8 is replaced with U+FFFD; the library's default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json JSONEncoder::date(Clock::time_point moment) const
{
    double unixSeconds = std::chrono::duration<double>(moment.time_since_epoch()).count();
    // One minute into 2001 is 978307260 Unix seconds and is written as 60; earlier moments come
    // out negative.
    return unixSeconds - kReferenceDateOffset;
}

nlohmann::json JSONEncoder::data(std::string_view bytes) const { return base::base64Encode(bytes); }

Expected<nlohmann::json> JSONDecoder::decode(std::string_view text) const
{
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return fail("the text is not valid JSON.");
    return value;
}

Expected<Clock::time_point> JSONDecoder::date(const nlohmann::json& value) const
{
    // The type is checked first because get would throw on a non-number.
    if (!value.is_number())
        return fail("expected a date as a number of seconds since 2001-01-01, found " + std::string(value.type_name()) + ".");
    double unixSeconds = value.get<double>() + kReferenceDateOffset;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(unixSeconds)));
}

Expected<std::string> JSONDecoder::data(const nlohmann::json& value) const
{
    if (!value.is_string())
        return fail("expected Base64 text, found " + std::string(value.type_name()) + ".");
    return base::base64Decode(value.get_ref<const std::string&>());
}

} // namespace kiv::usage
