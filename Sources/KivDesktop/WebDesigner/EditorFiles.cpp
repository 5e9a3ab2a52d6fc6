/*
 * Sorts files by extension and builds the script call that loads one into the editor page. Both
 * lookups go through pathExtension, and editorLoadCall puts the detected language into its
 * payload.
 */
#include "EditorFiles.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <array>
#include <utility>

namespace kiv::webdesigner::views {

namespace {

// Entries must be lower case, because pathExtension lowers its result before the search.
constexpr std::array kTextExtensions = { "html", "htm", "css", "js", "mjs", "json", "md", "txt", "svg", "xml", "yml", "yaml", "ts" };

// The size must match the number of entries: a larger one would add empty pairs, and a path
// without an extension would match those instead of reaching "plaintext".
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLanguages = { {
    { "html", "html" },
    { "htm", "html" },
    { "css", "css" },
    { "js", "javascript" },
    { "mjs", "javascript" },
    { "json", "json" },
    { "md", "markdown" },
    { "ts", "typescript" },
    { "svg", "xml" },
    { "xml", "xml" },
    { "yml", "yaml" },
    { "yaml", "yaml" },
} };

} // namespace

std::string pathExtension(std::string_view path)
{
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // "site.d/README" and ".profile" give nothing, "a/page.min.JS" gives "js".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return text::asciiLowercased(name.substr(dot + 1));
}

std::string detectLanguage(std::string_view path)
{
    const auto extension = pathExtension(path);
    for (auto [known, language] : kLanguages)
        if (known == extension)
            return std::string(language);
    return "plaintext";
}

bool isTextFilePath(std::string_view path)
{
    const auto extension = pathExtension(path);
    return std::ranges::find(kTextExtensions, extension) != kTextExtensions.end();
}

std::optional<std::string> editorLoadCall(std::string_view projectID, std::string_view path, std::string_view content)
{
    json::Value payload = { { "projectID", projectID }, { "path", path }, { "language", detectLanguage(path) }, { "content", content } };
    auto text = json::checkedDump(payload);
    if (!text)
        return std::nullopt;
    // The && skips the call while the page has not defined kivLoad. The dumped JSON serves as the
    // argument literal, so quotes and line breaks in the content arrive escaped.
    return "window.kivLoad && window.kivLoad(" + *text + ");";
}

} // namespace kiv::webdesigner::views
