#pragma once

#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::webdesigner {

// One template of the catalogue, and the content of an imported template's
// template.json.
struct WebTemplate {
    std::string id;
    std::string name;
    std::string description;
    // "builtin", "import" or "url".
    std::string source;
    std::optional<std::string> sourceURL;
    std::string rootFile { "index.html" };
    time::TimePoint createdAt {};
    bool isBuiltin { false };

    friend bool operator==(const WebTemplate&, const WebTemplate&) = default;
};

// template.json: two-space indentation, a space on each side of the colon,
// sorted keys, "/" written "\/", "sourceURL" only when present.
std::string templateRecordText(const WebTemplate& record);
// Nothing when a key but "sourceURL" is missing or of the wrong type, or
// "createdAt" is not a whole-second internet date-time.
std::optional<WebTemplate> parseTemplateRecord(std::string_view text);

// A template id from a display name: every character that is not a letter,
// mark, number, "-", "_" or "." becomes "-", lower-cased, runs of hyphens
// made one, "-", "_" and "." trimmed; eight upper-case hex digits of a new
// UUID when nothing is left.
std::string sanitizeTemplateID(std::string_view text);

// The page pointed at its site: unchanged when it has a base element, else
// `<base href="…">` after its first bare "<head>", else in front of it all.
std::string injectBase(std::string_view html, std::string_view baseHref);

} // namespace kiv::webdesigner
