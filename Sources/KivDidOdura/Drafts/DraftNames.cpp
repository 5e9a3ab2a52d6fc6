#include "KivDidOdura/Drafts/DraftNames.h"

#include "KivBase/Ascii.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <utility>
#include <vector>

namespace kiv::didodura::draftnames {

namespace {

constexpr std::string_view kDigitWords[] = { "Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine" };

struct CodePoint {
    UChar32 value;
    std::string_view bytes;
};

std::vector<CodePoint> codePoints(std::string_view text)
{
    std::vector<CodePoint> points;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        auto start = offset;
        UChar32 value = 0;
        U8_NEXT(text.data(), offset, length, value);
        points.push_back({ value, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)) });
    }
    return points;
}

bool isAlphanumeric(UChar32 c)
{
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The runs of letters, combining marks and digits of any script.
std::vector<std::string> alphanumericRuns(std::string_view text)
{
    std::vector<std::string> runs;
    std::string current;
    for (const auto& point : codePoints(text)) {
        if (isAlphanumeric(point.value)) {
            current += point.bytes;
            continue;
        }
        if (!current.empty())
            runs.push_back(std::exchange(current, {}));
    }
    if (!current.empty())
        runs.push_back(std::move(current));
    return runs;
}

std::string upperCasedFirst(const std::string& piece)
{
    auto points = codePoints(piece);
    if (points.empty())
        return piece;
    return text::uppercased(points.front().bytes) + piece.substr(points.front().bytes.size());
}

// Keeps what a C++ identifier may hold, so every draft name gives a type
// the compiler accepts.
std::string identifierCharacters(const std::string& name)
{
    std::string kept;
    for (const auto& point : codePoints(name)) {
        bool allowed = kept.empty() ? u_hasBinaryProperty(point.value, UCHAR_XID_START) : u_hasBinaryProperty(point.value, UCHAR_XID_CONTINUE);
        if (point.value >= 0 && allowed)
            kept += point.bytes;
    }
    return kept;
}

} // namespace

std::string defaultAppId(std::string_view name)
{
    std::string joined;
    for (const auto& run : alphanumericRuns(text::lowercased(name))) {
        if (!joined.empty())
            joined += '_';
        joined += run;
    }
    return "kiv.draft." + (joined.empty() ? std::string("untitled") : joined);
}

std::string spellLeadingDigits(std::string_view text)
{
    std::string spelled;
    std::size_t index = 0;
    while (index < text.size() && base::isAsciiDigit(text[index])) {
        spelled += kDigitWords[text[index] - '0'];
        ++index;
    }
    return spelled + std::string(text.substr(index));
}

std::string typeName(std::string_view name)
{
    std::string joined;
    for (const auto& run : alphanumericRuns(name)) {
        auto first = codePoints(run).front().value;
        auto piece = u_isdigit(first) || (U_GET_GC_MASK(first) & U_GC_N_MASK) != 0 ? spellLeadingDigits(run) : run;
        joined += upperCasedFirst(piece);
    }
    joined = identifierCharacters(joined);
    return joined.empty() ? "DraftApp" : joined + "App";
}

std::string escapeForCppStringLiteral(std::string_view input)
{
    auto text = text::validUtf8(input);
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\r') {
            escaped += ' ';
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
        } else if (c == '\n') {
            escaped += ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // Three octal digits always end the escape, whatever follows.
            escaped += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string rawStringDelimiter(std::string_view text)
{
    for (std::size_t n = 0;; ++n) {
        auto delimiter = "kiv" + std::to_string(n);
        if (text.find(")" + delimiter + "\"") == std::string_view::npos)
            return delimiter;
    }
}

} // namespace kiv::didodura::draftnames
