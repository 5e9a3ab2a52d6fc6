#pragma once

#include <optional>
#include <string>
#include <string_view>

// The page and stylesheet texts the site generators write. Pages are edited
// as plain text around fixed tag texts, never parsed, so a page keeps every
// byte outside the places they touch; tags are found with ASCII letter case
// ignored.
namespace kiv::webdesigner {

// The offset of the first `needle` at or after `from`, ASCII case ignored.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0);

// Every block from `openTag` to the next `closeTag` removed, each with one
// newline that followed it; an opening text without a closing one after it
// ends the removal.
std::string removeBlock(std::string_view text, std::string_view openTag, std::string_view closeTag);

// The first "</head>" (any case) replaced by `element`, a newline and
// "</head>"; nothing when the page has none.
std::optional<std::string> beforeHeadEnd(std::string_view html, std::string_view element);

// The escaped title between the first title element's tags, else a new title
// element before "</head>", else the page as it was.
std::string replaceTitleTag(std::string_view html, std::string_view title);
// The first description meta element replaced whole, else one added before
// "</head>", else the page as it was.
std::string upsertMetaDescription(std::string_view html, std::string_view description);

// "#0a0a0a" on a light background, "#f4f4f4" on a dark one or on anything
// that is not "#" and 3 or 6 hex digits.
std::string contrastingTextColor(std::string_view backgroundHex);

// The icon link's type by the path's lower-cased extension.
std::string_view iconMimeType(std::string_view path);

// Whether a value can stand in a stylesheet without ending its rule: a hex
// colour, rgb()/rgba()/hsl()/hsla() of numbers, or a colour name; a font
// list without ; { } < > \ or line breaks.
bool isCSSColorToken(std::string_view value);
bool isCSSFontList(std::string_view value);

struct ThemeSettings {
    std::string background {};
    std::string text {};
    std::string bodyFont {};
    std::string headingFont {};
};

// The generated css/theme.css; nothing when every setting is blank.
std::optional<std::string> themeStylesheet(const ThemeSettings& settings);

} // namespace kiv::webdesigner
