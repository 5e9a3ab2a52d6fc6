/*
 * Takes tool calls out of a finished reply and tells how much of an unfinished one can be shown.
 * Extraction runs over one working copy of the text: delimited blocks, then bare JSON objects,
 * then Python-style calls, erasing what it accepts so that later passes see only the rest. The
 * streaming side shares the matchers and parsers, leaves the reply unaltered and reports the
 * earliest place where a call is, or may still be, beginning. Both sides compare names exactly
 * with the offered list, so a change to what extraction accepts has to be matched in the streaming
 * limits.
 */
#include "KivBrain/Models/InlineToolCallParser.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace kiv::brain {

namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kInlineIdPrefix = "ollama_inline_";
constexpr std::string_view kPythonCallIdPrefix = "ollama_pycall_";
// Both lengths are in code points, not bytes.
constexpr std::size_t kMinToolNameCharacters = 4;
constexpr std::size_t kMaxToolNameCharacters = 64;

struct DelimiterPair {
    std::string_view opening;
    std::string_view closing;
};

// The more specific openings first, so that a tagged fence is read as its own kind.
constexpr std::array kDelimiterPairs {
    DelimiterPair { "<tool_call>", "</tool_call>" },
    DelimiterPair { "```json", "```" },
    DelimiterPair { "```tool_code", "```" },
    DelimiterPair { "```", "```" },
};

bool isOffered(std::string_view name, std::span<const std::string> offeredToolNames)
{
    return std::find(offeredToolNames.begin(), offeredToolNames.end(), name) != offeredToolNames.end();
}

// Decodes the code point at `index`, which must lie inside the text, and sets `next` just past it.
// Malformed UTF-8 gives a negative value, which the character tests below reject, and still moves
// `next` forward, so scanning loops end.
UChar32 codePointAt(std::string_view text, std::size_t index, std::size_t& next)
{
    auto offset = static_cast<std::int32_t>(index);
    UChar32 character = 0;
    U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), character);
    next = static_cast<std::size_t>(offset);
    return character;
}

bool isLetter(UChar32 character)
{
    return character >= 0 && (U_GET_GC_MASK(character) & U_GC_L_MASK) != 0;
}

bool isWordCharacter(UChar32 character)
{
    return character == '_' || (character >= 0 && (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
}

bool isWhiteSpace(UChar32 character)
{
    return character >= 0 && u_isUWhiteSpace(character);
}

// The end of the run of word characters that starts at `index`.
std::size_t wordEnd(std::string_view text, std::size_t index)
{
    while (index < text.size()) {
        std::size_t next = index;
        if (!isWordCharacter(codePointAt(text, index, next)))
            break;
        index = next;
    }
    return index;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t index, bool alsoCommas)
{
    while (index < text.size()) {
        if (alsoCommas && text[index] == ',') {
            ++index;
            continue;
        }
        std::size_t next = index;
        if (!isWhiteSpace(codePointAt(text, index, next)))
            break;
        index = next;
    }
    return index;
}

// The index of the brace that closes the object opening at `open`; braces in
// JSON strings do not count.
std::optional<std::size_t> matchingBrace(std::string_view text, std::size_t open)
{
    // `open` must be the index of the brace itself, which takes the depth to 1. In {"a":"}"} the
    // brace at 6 is inside a string, so the result is 8. Working in bytes is enough because an
    // ASCII byte never occurs within a multi-byte UTF-8 character.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t index = open; index < text.size(); ++index) {
        const char character = text[index];
        if (escaped) {
            escaped = false;
        } else if (inString && character == '\\') {
            escaped = true;
        } else if (character == '"') {
            inString = !inString;
        } else if (!inString && character == '{') {
            ++depth;
        } else if (!inString && character == '}' && --depth == 0) {
            return index;
        }
    }
    return std::nullopt;
}

// The index of the parenthesis that closes the call opening at `open`;
// parentheses in Python string literals of either quote do not count.
std::optional<std::size_t> matchingParenthesis(std::string_view text, std::size_t open)
{
    // Each quote kind is ignored inside the other, so in (a="it's") the apostrophe opens nothing
    // and the last parenthesis closes the call.
    int depth = 0;
    bool inSingle = false;
    bool inDouble = false;
    bool escaped = false;
    for (std::size_t index = open; index < text.size(); ++index) {
        const char character = text[index];
        if (escaped) {
            escaped = false;
        } else if ((inSingle || inDouble) && character == '\\') {
            escaped = true;
        } else if (character == '\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (character == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (inSingle || inDouble) {
            continue;
        } else if (character == '(') {
            ++depth;
        } else if (character == ')' && --depth == 0) {
            return index;
        }
    }
    return std::nullopt;
}

// The underscore rule keeps ordinary words before a parenthesis, such as print(x), from being
// taken as calls. read_file passes: it has an underscore, starts with a letter and is 9 characters
// long.
bool isAcceptableToolName(std::string_view name)
{
    if (name.find('_') == std::string_view::npos)
        return false;
    std::size_t next = 0;
    if (name.empty() || !isLetter(codePointAt(name, 0, next)))
        return false;
    std::size_t characters = 0;
    for (std::size_t index = 0; index < name.size(); ++characters)
        codePointAt(name, index, index);
    return characters >= kMinToolNameCharacters && characters <= kMaxToolNameCharacters;
}

// The C library's own number reading, independent of the user's locale.
std::optional<double> cLocaleNumber(const std::string& token)
{
    // Created on first use and then kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t {});
    if (token.empty() || cLocale == locale_t {} || isWhiteSpace(static_cast<unsigned char>(token.front())))
        return std::nullopt;
    char* end = nullptr;
    // strtod_l would skip leading white space, which is why such tokens are refused above; the
    // check on `end` refuses trailing text, as in 12px.
    const double value = strtod_l(token.c_str(), &end, cLocale);
    if (end != token.c_str() + token.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> decimalInteger(std::string_view token)
{
    // The digit check runs on the part after one sign, so "+-5" is refused here and cannot become
    // -5 once the plus is dropped.
    std::string_view digits = token;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (!base::isAsciiDigits(digits))
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    const std::string_view parsed = token.front() == '+' ? digits : token;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc {} || end != parsed.data() + parsed.size())
        return std::nullopt;
    return value;
}

// A bare token as Python would mean it; nothing when it reads as a number JSON cannot hold.
std::optional<OrderedJson> bareTokenValue(std::string_view token)
{
    if (token == "true" || token == "false")
        return OrderedJson(token == "true");
    if (token == "null" || token == "None")
        return OrderedJson(nullptr);
    // Integers are tried first to keep their exact value. 9223372036854775808 does not fit 64
    // signed bits, so it falls through and is kept as a double; 1e999 overflows to infinity and
    // makes the whole argument list invalid.
    if (const auto integer = decimalInteger(token))
        return OrderedJson(*integer);
    if (const auto number = cLocaleNumber(std::string(token))) {
        if (!std::isfinite(*number))
            return std::nullopt;
        return OrderedJson(*number);
    }
    return OrderedJson(std::string(token));
}

// `end` is the index where reading of the list goes on: just past a closing quote or bracket, or
// at the comma after a bare value.
struct ParsedValue {
    OrderedJson value;
    std::size_t end;
};

std::optional<ParsedValue> quotedValue(std::string_view list, std::size_t start)
{
    const char quote = list[start];
    std::size_t index = start + 1;
    // A backslash skips the character after it, so 'it\'s' ends at its last quote and gives it's.
    // The skip can pass the end of the list, hence the >= test below.
    while (index < list.size() && list[index] != quote)
        index += list[index] == '\\' ? 2 : 1;
    if (index >= list.size())
        return std::nullopt;
    std::string value = text::replacingEvery(list.substr(start + 1, index - start - 1), "\\'", "'");
    return ParsedValue { OrderedJson(std::move(value)), index + 1 };
}

// Reads a Python list or dict by counting its own kind of bracket and swapping single quotes for
// double ones before JSON parsing: ['a', 'b'] becomes ["a", "b"]. Text that is still not JSON
// makes the whole argument list invalid.
std::optional<ParsedValue> bracketedValue(std::string_view list, std::size_t start)
{
    const char opening = list[start];
    const char closing = opening == '[' ? ']' : '}';
    std::size_t end = list.size();
    int depth = 0;
    for (std::size_t index = start; index < list.size(); ++index) {
        if (list[index] == opening) {
            ++depth;
        } else if (list[index] == closing && --depth == 0) {
            end = index + 1;
            break;
        }
    }
    const std::string json = text::replacingEvery(list.substr(start, end - start), "'", "\"");
    OrderedJson value = OrderedJson::parse(json, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return ParsedValue { std::move(value), end };
}

std::optional<ParsedValue> bareValue(std::string_view list, std::size_t start)
{
    const std::size_t comma = list.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? list.size() : comma;
    auto value = bareTokenValue(text::trimmedHorizontalSpace(list.substr(start, end - start)));
    if (!value)
        return std::nullopt;
    return ParsedValue { std::move(*value), end };
}

std::optional<std::string> compactJSON(const OrderedJson& value)
{
    auto text = json::checkedDump(value);
    if (!text)
        return std::nullopt; // strings that are not UTF-8 cannot be written
    return std::move(*text);
}

// Whether the closed object at the head of `object` is, or holds, a call of
// an offered tool.
bool objectHoldsCall(std::string_view object, std::span<const std::string> offeredToolNames)
{
    // The scan erases what it finds, so it works on a copy. Using it here makes nested objects
    // count just as they do during extraction.
    std::string copy(object);
    return !scanBareJSONObjects(copy, 0, offeredToolNames).empty();
}

// Where a delimited block opening at `open` makes its content unsafe to show:
// `open` while its content is still unknown or is a call, nothing once it
// cannot be one.
std::optional<std::size_t> delimitedCallStart(std::string_view text, std::size_t open, std::size_t openingLength, bool fence,
    std::span<const std::string> offeredToolNames)
{
    std::size_t index = open + openingLength;
    if (fence)
        index = wordEnd(text, index); // a fence's language tag
    index = skipWhiteSpace(text, index, false);
    if (index >= text.size())
        return open;
    if (text[index] != '{')
        return std::nullopt;
    const auto close = matchingBrace(text, index);
    if (!close || objectHoldsCall(text.substr(index, *close - index + 1), offeredToolNames))
        return open;
    return std::nullopt;
}

std::size_t delimitedCallLimit(std::string_view text, std::string_view opening, bool fence, std::span<const std::string> offeredToolNames)
{
    // Closing fences are tried as openings too, so a ``` at the very end of the text is held back
    // until more text follows.
    for (std::size_t open = text.find(opening); open != std::string_view::npos; open = text.find(opening, open + opening.size())) {
        if (auto start = delimitedCallStart(text, open, opening.size(), fence, offeredToolNames))
            return *start;
    }
    // An opening the model is still writing.
    for (std::size_t written = std::min(opening.size() - 1, text.size()); written > 0; --written) {
        // The longest partial opening is tried first: "Hi <tool" ends in 5 bytes of the tool_call
        // tag, so the limit is 3.
        if (text.ends_with(opening.substr(0, written)))
            return text.size() - written;
    }
    return text.size();
}

std::size_t bareObjectCallLimit(std::string_view text, std::span<const std::string> offeredToolNames)
{
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        // An unclosed object may still become a call, so the text is held back from its brace on.
        const auto close = matchingBrace(text, open);
        if (!close || objectHoldsCall(text.substr(open, *close - open + 1), offeredToolNames))
            return open;
        // The test above also covered the objects nested in this one, so the search goes on after
        // its closing brace.
        open = *close;
    }
    return text.size();
}

std::size_t wordStartBefore(std::string_view text, std::size_t end)
{
    while (end > 0) {
        auto offset = static_cast<std::int32_t>(end);
        UChar32 character = 0;
        U8_PREV(text.data(), 0, offset, character);
        if (!isWordCharacter(character))
            break;
        end = static_cast<std::size_t>(offset);
    }
    return end;
}

std::size_t pythonCallLimit(std::string_view text, std::span<const std::string> offeredToolNames)
{
    for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
        const std::size_t nameStart = wordStartBefore(text, open);
        if (!isOffered(text.substr(nameStart, open - nameStart), offeredToolNames))
            continue;
        // Without its closing parenthesis the argument list may still turn out valid; a closed
        // list that is not made of keyword arguments rules this call out.
        const auto close = matchingParenthesis(text, open);
        if (!close || parsePythonKwargs(text.substr(open + 1, *close - open - 1)))
            return nameStart;
    }
    // A name the model is still writing, which a parenthesis may follow.
    const std::size_t lastWord = wordStartBefore(text, text.size());
    const std::string_view word = text.substr(lastWord);
    if (!word.empty()
        && std::any_of(offeredToolNames.begin(), offeredToolNames.end(), [&](const std::string& name) { return name.starts_with(word); }))
        return lastWord;
    return text.size();
}

} // namespace

// The name only has to be a non-empty string here; whether the tool is offered is left to the
// callers.
std::optional<OllamaToolCall> parseToolCallJSON(std::string_view candidate, std::size_t indexSeed)
{
    const OrderedJson object = OrderedJson::parse(text::trimmedWhitespace(candidate), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const auto name = object.find("name");
    if (name == object.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return std::nullopt;

    // Arguments are chosen in a fixed order: an "arguments" object, a "parameters" object, then an
    // "arguments" string, taken as written without checking that it is JSON. When "arguments" is
    // missing or null and "parameters" is no object, the call gets {}.
    std::string argsJSON = "{}";
    const auto arguments = object.find("arguments");
    const auto parameters = object.find("parameters");
    if (arguments != object.end() && arguments->is_object()) {
        argsJSON = arguments->dump();
    } else if (parameters != object.end() && parameters->is_object()) {
        argsJSON = parameters->dump();
    } else if (arguments != object.end() && arguments->is_string()) {
        argsJSON = arguments->get<std::string>();
    } else if (arguments != object.end() && !arguments->is_null()) {
        // Passed on as written, for the tool loop to refuse naming it.
        argsJSON = arguments->dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    }
    return OllamaToolCall { std::string(kInlineIdPrefix) + std::to_string(indexSeed), name->get<std::string>(),
        std::move(argsJSON) };
}

std::vector<OllamaToolCall> scanBareJSONObjects(
    std::string& text, std::size_t indexSeed, std::span<const std::string> offeredToolNames)
{
    std::vector<OllamaToolCall> calls;
    std::size_t cursor = 0;
    while (cursor < text.size()) {
        const std::size_t open = text.find('{', cursor);
        if (open == std::string::npos)
            break;
        // An unclosed brace ends the scan, and the text from there on is left untouched.
        const auto close = matchingBrace(text, open);
        if (!close)
            break;
        // For {"tool": {"name": "read_file"}} the outer object has no name and is rejected; the
        // scan then takes the inner one, if offered, and leaves {"tool": }.
        auto call = parseToolCallJSON(std::string_view(text).substr(open, *close - open + 1), indexSeed);
        if (call && isOffered(call->name, offeredToolNames)) {
            calls.push_back(std::move(*call));
            ++indexSeed;
            // After the erase, the text behind the call begins at `open`, so the cursor stays
            // there and no character is skipped.
            text.erase(open, *close - open + 1);
            cursor = open;
        } else {
            // Objects nested in a rejected one are tried next.
            cursor = open + 1;
        }
    }
    return calls;
}

std::vector<OllamaToolCall> scanPythonStyleCalls(
    std::string& text, std::size_t indexSeed, std::span<const std::string> offeredToolNames)
{
    std::vector<OllamaToolCall> calls;
    std::size_t cursor = 0;
    while (cursor < text.size()) {
        const std::size_t open = text.find('(', cursor);
        if (open == std::string::npos)
            break;
        std::size_t nameStart = open;
        while (nameStart > 0) {
            auto offset = static_cast<std::int32_t>(nameStart);
            UChar32 character = 0;
            U8_PREV(text.data(), 0, offset, character);
            if (!isWordCharacter(character))
                break;
            nameStart = static_cast<std::size_t>(offset);
        }
        const std::string name = text.substr(nameStart, open - nameStart);
        // This check comes before the search for the closing parenthesis, because an unclosed one
        // ends the scan. In "(see read_file(path='a')" the first parenthesis has no name in front
        // and is stepped over, so the call is still found.
        if (!isAcceptableToolName(name)) {
            cursor = open + 1;
            continue;
        }
        const auto close = matchingParenthesis(text, open);
        if (!close)
            break;
        const auto argsJSON = parsePythonKwargs(std::string_view(text).substr(open + 1, *close - open - 1));
        // Only the opening parenthesis is stepped over on a refusal, so a call written inside the
        // arguments is still tried.
        if (!argsJSON || !isOffered(name, offeredToolNames)) {
            cursor = open + 1;
            continue;
        }
        calls.push_back({ std::string(kPythonCallIdPrefix) + std::to_string(indexSeed), name, *argsJSON });
        ++indexSeed;
        text.erase(nameStart, *close - nameStart + 1);
        cursor = nameStart;
    }
    return calls;
}

std::optional<std::string> parsePythonKwargs(std::string_view argumentList)
{
    const std::string trimmed = text::trimmedWhitespace(argumentList);
    const std::string_view list = trimmed;
    // Keys keep the order written, and a repeated key keeps its last value. path="a.txt", depth=2
    // gives {"path":"a.txt","depth":2}; an empty list gives {}, so a call without arguments is
    // valid.
    OrderedJson arguments = OrderedJson::object();
    std::size_t index = 0;
    while (true) {
        // Commas are skipped like white space, so a trailing or doubled one is accepted.
        index = skipWhiteSpace(list, index, true);
        if (index >= list.size())
            break;
        const std::size_t keyEnd = wordEnd(list, index);
        if (keyEnd == index)
            return std::nullopt; // a positional argument
        const std::string key(list.substr(index, keyEnd - index));
        index = skipWhiteSpace(list, keyEnd, false);
        if (index >= list.size() || list[index] != '=')
            return std::nullopt;
        index = skipWhiteSpace(list, index + 1, false);
        if (index >= list.size())
            return std::nullopt;

        const char first = list[index];
        std::optional<ParsedValue> value;
        if (first == '\'' || first == '"')
            value = quotedValue(list, index);
        else if (first == '[' || first == '{')
            value = bracketedValue(list, index);
        else
            value = bareValue(list, index);
        if (!value)
            return std::nullopt;
        arguments[key] = std::move(value->value);
        index = value->end;
    }
    return compactJSON(arguments);
}

std::size_t callFreePrefixLength(std::string_view text, std::span<const std::string> offeredToolNames)
{
    // With no tools offered nothing can be a call, so the whole text, its trailing white space
    // included, may be shown.
    if (offeredToolNames.empty())
        return text.size();
    // The earliest limit wins, since a later one would let part of a possible call through. The
    // tool_call pair must stay first in the table for the index 0 used here, while the plain ```
    // stands for all three fence kinds because delimitedCallStart skips the language tag.
    std::size_t limit = std::min({
        delimitedCallLimit(text, kDelimiterPairs[0].opening, false, offeredToolNames),
        delimitedCallLimit(text, "```", true, offeredToolNames),
        bareObjectCallLimit(text, offeredToolNames),
        pythonCallLimit(text, offeredToolNames),
    });
    while (limit > 0 && text::kASCIIWhitespace.find(text[limit - 1]) != std::string_view::npos)
        --limit;
    return limit;
}

InlineToolCallExtraction extractInlineToolCalls(std::string_view reply, std::span<const std::string> offeredToolNames)
{
    std::string text(reply);
    std::vector<OllamaToolCall> calls;
    // Delimited blocks go first so that the delimiters are erased together with the call; the bare
    // object scan would take the object and leave an empty pair of tags in the reply.
    for (const auto& pair : kDelimiterPairs) {
        std::size_t cursor = 0;
        while (true) {
            const std::size_t open = text.find(pair.opening, cursor);
            if (open == std::string::npos)
                break;
            const std::size_t innerStart = open + pair.opening.size();
            const std::size_t close = text.find(pair.closing, innerStart);
            if (close == std::string::npos)
                break;
            const std::size_t blockEnd = close + pair.closing.size();
            // The number of calls found so far is the seed in each pass, so a tagged call and a
            // later Python-style one get ollama_inline_0 and ollama_pycall_1.
            auto call = parseToolCallJSON(std::string_view(text).substr(innerStart, close - innerStart), calls.size());
            if (call && isOffered(call->name, offeredToolNames)) {
                calls.push_back(std::move(*call));
                text.erase(open, blockEnd - open);
                cursor = open;
            } else {
                // Ordinary code (or a call of a tool not offered) stays for the user to see.
                cursor = blockEnd;
            }
        }
    }
    // JSON objects go before Python-style calls, because a string argument may hold text such as
    // read_file(path='a'), which the other order could cut out of the JSON.
    for (auto& call : scanBareJSONObjects(text, calls.size(), offeredToolNames))
        calls.push_back(std::move(call));
    for (auto& call : scanPythonStyleCalls(text, calls.size(), offeredToolNames))
        calls.push_back(std::move(call));
    return { std::move(calls), text::trimmedWhitespace(text) };
}

} // namespace kiv::brain
