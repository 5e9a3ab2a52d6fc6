/*
 * Edits finished HTML by searching for tag texts and splicing strings, and turns theme settings
 * into CSS. Both the title and the description editor first try to replace an element in place,
 * then hand a new one to beforeHeadEnd, and return the page unchanged if that finds no closing
 * head tag. findIgnoringCase does the tag searches, apart from the description pattern, which is a
 * regular expression. themeStylesheet trims its settings and asks contrastingTextColor for a text
 * colour when only a background is given. The functions share no changing state, so calls may come
 * in any order.
 */
#include "KivWebDesigner/SiteText.h"

#include "KivBase/Ascii.h"
#include "KivText/Regex.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kiv::webdesigner {

namespace {

std::string_view trimmedBlanks(std::string_view text)
{
    return text::trimmed(text, text::kSpacesAndTabs);
}

// Turns one sRGB channel byte into linear light between 0 and 1. Dark channels take the straight
// part of the curve and the others the power part; 0 gives 0, 255 gives 1 and 128 gives about
// 0.216.
double linearised(int byte)
{
    const double channel = byte / 255.0;
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Does no trimming, so a blank before "#" fails the test. The counts 3 and 6 are plain colours, 4
// and 8 the forms with alpha.
bool isHexColor(std::string_view value)
{
    if (value.size() < 2 || value[0] != '#')
        return false;
    auto digits = value.substr(1);
    const auto count = digits.size();
    return (count == 3 || count == 4 || count == 6 || count == 8) && std::ranges::all_of(digits, [](char c) { return base::hexDigitValue(c) >= 0; });
}

bool isColorFunction(std::string_view value)
{
    // The bracket is part of each name, so "rgba(1,2,3,0)" does not start with "rgb(" and at most
    // one name can match. The names are lower case and the comparison is exact, so "RGB(" is
    // refused.
    for (std::string_view name : { "rgb(", "rgba(", "hsl(", "hsla(" }) {
        if (!value.starts_with(name) || !value.ends_with(')'))
            continue;
        // A match starts with a name ending in "(" and ends with ")", so the value is at least one
        // character longer than the name and the subtraction cannot wrap. For "rgb(1,2,3)" it is
        // 10 - 4 - 1 = 5, which leaves "1,2,3".
        auto inside = value.substr(name.size(), value.size() - name.size() - 1);
        // Letters, semicolons and further brackets are refused, which keeps the value from closing
        // the declaration; it also refuses units such as "deg". The number of arguments is not
        // checked.
        return std::ranges::all_of(inside, [](char c) { return base::isAsciiDigit(c) || c == '.' || c == ',' || c == ' ' || c == '%' || c == '/' || c == '-'; })
            && !inside.empty();
    }
    return false;
}

} // namespace

std::optional<std::string> beforeHeadEnd(std::string_view html, std::string_view element)
{
    constexpr std::string_view headEnd = "</head>";
    auto at = findIgnoringCase(html, headEnd);
    if (at == std::string_view::npos)
        return std::nullopt;
    // The closing tag is written anew rather than copied, so "</HEAD>" comes out in lower case.
    // The rest of the page resumes after the tag that was found.
    std::string page(html.substr(0, at));
    page += element;
    page += "\n</head>";
    page += html.substr(at + headEnd.size());
    return page;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from)
{
    // The needle's length is compared with what is left after `from`, a subtraction made only once
    // `from` is known to be within the text. An empty needle is found at `from` itself, even at
    // the very end of the text.
    if (needle.empty() || from > text.size() || needle.size() > text.size() - from)
        return needle.empty() && from <= text.size() ? from : std::string_view::npos;
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at)
        if (base::equalsIgnoringAsciiCase(text.substr(at, needle.size()), needle))
            return at;
    return std::string_view::npos;
}

std::string removeBlock(std::string_view text, std::string_view openTag, std::string_view closeTag)
{
    std::string result(text);
    // Each round searches from the start again, because erasing a block shifts all later offsets.
    // The tags must not be empty: the loop ends because each round makes the text shorter.
    for (;;) {
        auto open = findIgnoringCase(result, openTag);
        if (open == std::string::npos)
            break;
        // The closing tag is looked for behind the opening one, so a stray closing tag earlier in
        // the text is not paired with it.
        auto close = findIgnoringCase(result, closeTag, open + openTag.size());
        if (close == std::string::npos)
            break;
        auto end = close + closeTag.size();
        if (end < result.size() && result[end] == '\n')
            ++end;
        result.erase(open, end - open);
    }
    return result;
}

std::string replaceTitleTag(std::string_view html, std::string_view title)
{
    const std::string escaped = text::escapedHTML(title);
    // "<title" is searched without its ">" so that a tag with attributes is found too and kept as
    // it is. A failed step passes npos on to the next, so one test of `close` covers a missing
    // opening tag, ">" or closing tag.
    auto open = findIgnoringCase(html, "<title");
    auto tagEnd = open == std::string_view::npos ? open : html.find('>', open);
    auto close = tagEnd == std::string_view::npos ? tagEnd : findIgnoringCase(html, "</title>", tagEnd);
    if (close != std::string_view::npos) {
        std::string page(html.substr(0, tagEnd + 1));
        page += escaped;
        page += html.substr(close);
        return page;
    }
    return beforeHeadEnd(html, "<title>" + escaped + "</title>").value_or(std::string(html));
}

std::string upsertMetaDescription(std::string_view html, std::string_view description)
{
    const std::string element = "<meta name=\"description\" content=\"" + text::escapedHTML(description) + "\">";
    // Compiled once, on the first call, and kept. "[^>]*" keeps a match inside one tag, and the
    // name attribute may stand before or after the content attribute. If the pattern did not
    // compile, the element is added before the end of the head.
    static const auto pattern = text::Regex::compile(R"(<meta\s+[^>]*name=["']description["'][^>]*>)", text::RegexCase::insensitive);
    if (pattern) {
        if (auto match = pattern->firstMatch(html)) {
            std::string page(html.substr(0, match->begin));
            page += element;
            page += html.substr(match->end);
            return page;
        }
    }
    return beforeHeadEnd(html, element).value_or(std::string(html));
}

std::string contrastingTextColor(std::string_view backgroundHex)
{
    constexpr std::string_view light = "#f4f4f4";
    auto value = trimmedBlanks(backgroundHex);
    if (!value.starts_with('#'))
        return std::string(light);
    std::string digits(value.substr(1));
    // Short form doubles each digit: "abc" becomes "aabbcc". The list of six characters is
    // complete before the assignment overwrites the string it reads from.
    if (digits.size() == 3)
        digits = { digits[0], digits[0], digits[1], digits[1], digits[2], digits[2] };
    if (digits.size() != 6 || !std::ranges::all_of(digits, [](char c) { return base::hexDigitValue(c) >= 0; }))
        return std::string(light);
    auto byte = [&](std::size_t at) { return base::hexDigitValue(digits[at]) * 16 + base::hexDigitValue(digits[at + 1]); };
    // Relative luminance: the weights add up to 1, so the result runs from 0 for black to 1 for
    // white. "#808080" gives about 0.22 and gets light text; "#c0c0c0" gives about 0.53 and gets
    // dark text.
    const double luminance = 0.2126 * linearised(byte(0)) + 0.7152 * linearised(byte(2)) + 0.0722 * linearised(byte(4));
    return luminance > 0.5 ? "#0a0a0a" : std::string(light);
}

std::string_view iconMimeType(std::string_view path)
{
    auto dot = path.rfind('.');
    const std::string extension = dot == std::string_view::npos ? "" : text::asciiLowercased(path.substr(dot + 1));
    if (extension == "ico")
        return "image/x-icon";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "gif")
        return "image/gif";
    if (extension == "webp")
        return "image/webp";
    // Also the answer for a path without a dot and for an unknown extension, so the result is
    // never empty.
    return "image/png";
}

bool isCSSColorToken(std::string_view value)
{
    if (isHexColor(value) || isColorFunction(value))
        return true;
    // Names are checked by shape only, 3 to 32 ASCII letters; whether CSS knows the name is not
    // looked up.
    return value.size() >= 3 && value.size() <= 32 && std::ranges::all_of(value, base::isAsciiLetter);
}

bool isCSSFontList(std::string_view value)
{
    return !value.empty() && std::ranges::none_of(value, [](char c) {
        return c == ';' || c == '{' || c == '}' || c == '<' || c == '>' || c == '\\' || c == '\n' || c == '\r';
    });
}

std::optional<std::string> themeStylesheet(const ThemeSettings& settings)
{
    const std::string background(trimmedBlanks(settings.background));
    const std::string textColor(trimmedBlanks(settings.text));
    const std::string body(trimmedBlanks(settings.bodyFont));
    const std::string heading(trimmedBlanks(settings.headingFont));
    if (background.empty() && textColor.empty() && body.empty() && heading.empty())
        return std::nullopt;
    // An explicit text colour wins. Otherwise one is derived from the background, so "#ffffff"
    // alone gives "#0a0a0a", while a named background gets the light colour because only hex
    // values are measured. With neither, no colour rules are written.
    const std::string color = !textColor.empty() ? textColor : !background.empty() ? contrastingTextColor(background) : "";
    std::vector<std::string> lines { "/* Generated by Web Designer Properties + Fonts cards. */" };
    std::string root = ":root {";
    // Appends to `root` by reference, so it may be used only until the block is closed and moved
    // into `lines` below.
    auto variable = [&root](std::string_view name, const std::string& value) { root += "\n  " + std::string(name) + ": " + value + ";"; };
    if (!background.empty())
        for (std::string_view name : { "--page-bg", "--bg", "--paper" })
            variable(name, background);
    if (!color.empty())
        for (std::string_view name : { "--fg", "--ink", "--text" })
            variable(name, color);
    if (!body.empty())
        variable("--body-font", body);
    if (!heading.empty())
        variable("--heading-font", heading);
    root += "\n}";
    lines.push_back(std::move(root));
    constexpr std::string_view containers = "main, .main, .stage, .content, .page, .container";
    if (!background.empty()) {
        // "!important" lets these colours win over ordinary declarations in the site's own
        // stylesheet. The font rules further down go without it and can be overridden.
        lines.push_back("html, body { background: " + background + " !important; }");
        lines.push_back(std::string(containers) + " { background: " + background + " !important; }");
    }
    if (!color.empty()) {
        lines.push_back("html, body { color: " + color + " !important; }");
        lines.push_back(std::string(containers) + " { color: " + color + " !important; }");
        lines.push_back("h1, h2, h3, h4, h5, h6 { color: " + color + " !important; }");
    }
    if (!body.empty())
        lines.push_back("body { font-family: var(--body-font); }");
    if (!heading.empty())
        lines.push_back("h1, h2, h3, h4, h5, h6 { font-family: var(--heading-font); }");
    std::string sheet;
    for (const auto& line : lines)
        sheet += line + "\n";
    return sheet;
}

} // namespace kiv::webdesigner
