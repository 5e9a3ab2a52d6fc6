/*
 * Turns a JSON value into one fixed byte string by walking it recursively. The append function
 * picks the form by the value's type and calls itself for members and elements, while keys and
 * string values both go through appendString. A failure at any depth ends the whole run, and the
 * text gathered so far is not returned.
 */
#include "KivDidOdura/Signing/CanonicalJson.h"

#include "KivBase/NlohmannJson.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::didodura {

namespace {

Expected<void> appendString(std::string& out, const std::string& text)
{
    if (!text::isValidUtf8(text))
        return fail("A manifest string is not valid UTF-8; only UTF-8 text can be signed.");
    out += '"';
    // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative and fall
    // under the 0x20 test. The two bytes of é, C3 A9, are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
    return {};
}

Expected<void> append(std::string& out, const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        // The object's map is ordered by std::less on std::string, which
        // compares as unsigned bytes: the byte order the signature wants.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            KIV_TRY(appendString(out, key));
            out += ':';
            KIV_TRY(append(out, member));
        }
        out += '}';
        return {};
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            KIV_TRY(append(out, element));
        }
        out += ']';
        return {};
    }
    case nlohmann::json::value_t::string:
        return appendString(out, value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return {};
    // Kept apart from the signed case because 18446744073709551615 read as a signed 64-bit number
    // would come out as -1.
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return {};
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::null:
        // These take the library's text, so the float 1.0 gives 1.0 and stays distinct from the
        // integer 1.
        out += value.dump();
        return {};
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    return fail("A manifest value has no JSON form; only JSON values can be signed.");
}

} // namespace

Expected<std::string> canonicalJsonBytes(const nlohmann::json& value)
{
    std::string out;
    KIV_TRY(append(out, value));
    return out;
}

} // namespace kiv::didodura
