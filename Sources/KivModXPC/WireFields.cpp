/*
 * Turns one message of the module wire, already parsed as JSON, into typed values. singleCase
 * finds which known case the object holds, and a CaseFields built from its result reads that
 * case's fields by key, returning a value or an error. Both point into the caller's JSON and case
 * names instead of copying them, so these must outlive them.
 */
#include "KivModXPC/WireFields.h"

#include "KivBase/Base64.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv::modxpc::wire {

Expected<CaseValue> singleCase(const nlohmann::json& value, std::span<const std::string_view> caseNames)
{
    if (!value.is_object())
        return fail("expected a JSON object holding one message case");
    std::optional<CaseValue> found;
    std::size_t count = 0;
    for (const auto& [key, fields] : value.items()) {
        auto name = std::ranges::find(caseNames, std::string_view(key));
        if (name == caseNames.end())
            continue;
        ++count;
        // A later match overwrites an earlier one, which does no harm because the count below
        // rejects the message. The pointer refers to the element inside `value`, not to a loop
        // copy.
        found = CaseValue { static_cast<std::size_t>(name - caseNames.begin()), *name, &fields };
    }
    // With "a" and "b" as case names, {"a":{},"x":1} passes, while {"x":1} and {"a":{},"b":{}}
    // both fail here.
    if (count != 1)
        return fail(std::string(kOneKeyFault));
    if (!found->fields->is_object())
        return fail(fmt::format("the value of \"{}\" is not an object", found->name));
    return *found;
}

Error CaseFields::wrongType(std::string_view key, std::string_view wanted) const
{
    // `wanted` brings its own article, as in: "width" of resize is not a 32-bit integer.
    return Error { fmt::format("\"{}\" of {} is not {}", key, m_case, wanted) };
}

Expected<const nlohmann::json*> CaseFields::member(std::string_view key) const
{
    auto it = m_fields.find(key);
    if (it == m_fields.end())
        return fail(fmt::format("{} has no \"{}\"", m_case, key));
    return &*it;
}

template <typename Integer>
Expected<Integer> CaseFields::integer(std::string_view key, std::string_view typeName) const
{
    const auto& value = *KIV_TRY(member(key));
    // The unsigned test must come first, since is_number_integer is also true for unsigned values
    // and reading one above the signed maximum as int64 would change it. Fractions, even 3.0,
    // match neither branch.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (std::in_range<Integer>(number))
            return static_cast<Integer>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        // An out-of-range value falls through to the error: for unsigned16, 65535 is returned, but
        // 65536 and -1 are refused.
        if (std::in_range<Integer>(number))
            return static_cast<Integer>(number);
    }
    return std::unexpected(wrongType(key, typeName));
}

Expected<std::uint64_t> CaseFields::unsigned64(std::string_view key) const
{
    return integer<std::uint64_t>(key, "an unsigned 64-bit integer");
}

Expected<std::int64_t> CaseFields::signed64(std::string_view key) const
{
    return integer<std::int64_t>(key, "a 64-bit integer");
}

Expected<std::int32_t> CaseFields::signed32(std::string_view key) const
{
    return integer<std::int32_t>(key, "a 32-bit integer");
}

Expected<std::uint32_t> CaseFields::unsigned32(std::string_view key) const
{
    return integer<std::uint32_t>(key, "an unsigned 32-bit integer");
}

Expected<std::uint16_t> CaseFields::unsigned16(std::string_view key) const
{
    return integer<std::uint16_t>(key, "an unsigned 16-bit integer");
}

Expected<double> CaseFields::number(std::string_view key) const
{
    const auto& value = *KIV_TRY(member(key));
    // Integers count as numbers too, so 2 is read as 2.0.
    if (!value.is_number())
        return std::unexpected(wrongType(key, "a number"));
    return value.get<double>();
}

Expected<bool> CaseFields::boolean(std::string_view key) const
{
    const auto& value = *KIV_TRY(member(key));
    if (!value.is_boolean())
        return std::unexpected(wrongType(key, "a Boolean"));
    return value.get<bool>();
}

Expected<std::string> CaseFields::text(std::string_view key) const
{
    const auto& value = *KIV_TRY(member(key));
    if (!value.is_string())
        return std::unexpected(wrongType(key, "a string"));
    return value.get<std::string>();
}

Expected<std::string> CaseFields::bytes(std::string_view key) const
{
    // Read in place: a frame's bytes run to megabytes.
    const auto& value = *KIV_TRY(member(key));
    if (!value.is_string())
        return std::unexpected(wrongType(key, "a string"));
    auto decoded = base::base64Decode(value.get_ref<const std::string&>());
    if (!decoded)
        return std::unexpected(wrongType(key, "standard Base64"));
    // `*decoded` is not a plain local name, so without the move the return would copy the bytes.
    return std::move(*decoded);
}

Expected<std::optional<std::string>> CaseFields::optionalText(std::string_view key) const
{
    auto it = m_fields.find(key);
    // A missing key and an explicit null both mean no value. An empty string is still a value, and
    // a wrong type is still an error.
    if (it == m_fields.end() || it->is_null())
        return std::optional<std::string>();
    return KIV_TRY(text(key));
}

Expected<std::optional<std::string>> CaseFields::optionalBytes(std::string_view key) const
{
    auto it = m_fields.find(key);
    if (it == m_fields.end() || it->is_null())
        return std::optional<std::string>();
    return KIV_TRY(bytes(key));
}

} // namespace kiv::modxpc::wire
