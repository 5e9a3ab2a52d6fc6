/*
 * Converts a RaBitQ code to and from JSON, where reading stops with an error naming the first
 * field that is missing or malformed.
 */
#include "KivVectorIndex/RaBitQCode.h"

#include <limits>

namespace kiv::vectorindex {

namespace {

Expected<float> floatField(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return fail(std::string("RaBitQ code is missing \"") + key + "\"");
    // Integers count as numbers too, so a norm written as 1 reads back as 1.0f.
    if (!found->is_number())
        return fail(std::string("RaBitQ code field \"") + key + "\" is not a number");
    return found->get<float>();
}

} // namespace

nlohmann::json RaBitQCode::toJSON() const
{
    return nlohmann::json { { "bits", bits }, { "normV", normV }, { "scale", scale } };
}

Expected<RaBitQCode> RaBitQCode::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("RaBitQ code is not an object");
    auto bits = value.find("bits");
    if (bits == value.end())
        return fail("RaBitQ code is missing \"bits\"");
    if (!bits->is_array())
        return fail("RaBitQ code field \"bits\" is not an array");
    RaBitQCode code;
    code.bits.reserve(bits->size());
    for (const auto& byte : *bits) {
        // The type test comes first and turns away negative numbers, fractions and strings. The
        // range is then compared at 64 bits, before narrowing, so 256 is refused instead of
        // wrapping to 0.
        if (!byte.is_number_unsigned() || byte.get<uint64_t>() > std::numeric_limits<uint8_t>::max())
            return fail("RaBitQ code field \"bits\" holds a value that is not a byte");
        code.bits.push_back(byte.get<uint8_t>());
    }
    code.normV = KIV_TRY(floatField(value, "normV"));
    code.scale = KIV_TRY(floatField(value, "scale"));
    return code;
}

} // namespace kiv::vectorindex
