/*
 * Rewrites showroom page text step by step: old controls are cut out, style rules are set to fixed
 * texts, the now-playing block moves into the bottom bar and header buttons take the place of a
 * removed toolbar. Each step takes the whole page and hands the changed text to the next, so their
 * order in upgraded matters. A search that overruns its limit throws, and the public entry then
 * returns the page as it came. A second, separate job walks the gallery folder on disk and puts a
 * module shim script ahead of the import maps in viewer pages.
 */
#include "KivWebDesigner/Gallery/WebGalleryService.h"

#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/Gallery/ShowroomScheme.h"
#include "KivWebDesigner/Gallery/SiteLibraries.h"

#include "KivBase/KIVLog.h"
#include "KivText/Regex.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <array>
#include <filesystem>
#include <functional>

namespace kiv::webdesigner {

namespace fs = std::filesystem;

namespace {

// Steps of the regular-expression engine one search may take (about a
// millisecond each), so a page built to make a pattern backtrack costs a
// bounded time.
constexpr std::int32_t kStepLimit = 2000;
constexpr std::size_t kMaxViewerBytes = 8 * 1024 * 1024;

// Looked for as one exact text, indentation included. The twelve spaces after the closing tag are
// the indent of whatever follows, so cutting the piece out leaves the next element where the
// control began.
const std::string kScaleControl = std::string("<div class=\"scale-ctl\" title=\"Scale\">\n") + std::string(14, ' ')
    + "<span class=\"scale-label\">Scale</span>\n" + std::string(14, ' ')
    + "<input id=\"scale-slider\" type=\"range\" min=\"0.2\" max=\"3\" step=\"0.05\" value=\"1\">\n" + std::string(14, ' ')
    + "<span id=\"scale-value\" class=\"scale-value\">1.00</span>\n" + std::string(12, ' ') + "</div>\n" + std::string(12, ' ');

const std::array<std::string, 3> kFitFragments {
    std::string("const btnFit = document.getElementById('btn-fit');\n\n") + std::string(10, ' ') + "function sendFit() {\n"
        + std::string(12, ' ') + "try { viewer.contentWindow && viewer.contentWindow.postMessage({ type: 'fit' }, '*'); } catch (_) {}\n"
        + std::string(10, ' ') + "}\n\n" + std::string(10, ' '),
    "btnFit.addEventListener('click', sendFit);\n" + std::string(10, ' '),
    "if (btnFit) btnFit.addEventListener('click', sendFit);\n" + std::string(10, ' '),
};

// This rule and the next two hold no inner closing brace, so the patterns in rewrittenRules match
// each one whole, and a second run replaces it with itself.
constexpr std::string_view kHeaderRule = "header { padding: 18px 24px 10px; display: flex; flex-direction: column; gap: 10px; }";
constexpr std::string_view kTitleboxRule = ".titlebox { min-width: 0; }";
constexpr std::string_view kActionsRule = ".hdr-actions { display: flex; gap: 8px; justify-content: center; }";
// Serves as an anchor as well as a rule: headerActions searches the page for exactly this text and
// writes the header rules after it. A page that words its body rule differently gets none of them.
constexpr std::string_view kBodyRule = "body { display: flex; flex-direction: column; }";
// The button pattern in rewrittenRules wants a space and a brace straight after the word button,
// so it passes over this selector.
constexpr std::string_view kPressedRule
    = ".hdr-actions button[aria-pressed=\"true\"] { background: var(--accent); color: #06080d; border-color: transparent; }";
constexpr std::string_view kHeaderButtons = "<div class=\"hdr-actions\"><button id=\"btn-reset\" type=\"button\" title=\"Reset view\">⟲ "
                                            "Reset</button><button id=\"btn-orbit\" type=\"button\" aria-pressed=\"false\" "
                                            "title=\"Toggle auto-orbit\">↻ Orbit</button></div>";
constexpr std::string_view kImportMapTag = "<script type=\"importmap\">";

// Thrown by matchesOf and caught in upgradeShowroomShell, so an overrun drops the work of all
// steps instead of leaving a page half changed.
struct TimedOut { };

std::string buttonRule(const ShowroomScheme& scheme)
{
    return ".hdr-actions button { background: " + std::string(scheme.buttonBackground) + "; color: " + std::string(scheme.foreground)
        + "; border: 1px solid " + std::string(scheme.buttonBorder)
        + "; padding: 6px 12px; border-radius: 999px; font: inherit; font-size: 12px; cursor: pointer; backdrop-filter: blur(8px); }";
}

std::string buttonHoverRule(const ShowroomScheme& scheme)
{
    return ".hdr-actions button:hover { border-color: " + std::string(scheme.buttonHoverBorder) + "; }";
}

// A pattern that does not compile costs just its own step: it is logged, and the caller goes on
// with the page unchanged or, in pageScheme, with the dark scheme. A timeout, by contrast, ends
// the whole upgrade.
std::optional<text::Regex> compiled(std::string_view pattern)
{
    auto regex = text::Regex::compile(pattern, text::RegexCase::sensitive);
    if (!regex) {
        base::KIVLog::info("[WebGallery] showroom upgrade pattern skipped: " + regex.error().message, "");
        return std::nullopt;
    }
    return std::move(*regex);
}

// An empty result means that nothing matched; running out of steps leaves by the exception, so
// callers need not test for it.
std::vector<text::GroupRanges> matchesOf(const text::Regex& regex, std::string_view page, text::MatchCount count)
{
    auto found = regex.boundedMatches(page, count, kStepLimit);
    if (found.timedOut)
        throw TimedOut {};
    return std::move(found.matches);
}

// Each match replaced by what `replacement` makes of it; nothing changes
// when the pattern does not compile.
std::string replaced(std::string_view page, std::string_view pattern,
    const std::function<std::string(std::string_view match, const text::GroupRanges& groups)>& replacement, std::size_t* count = nullptr)
{
    auto regex = compiled(pattern);
    if (!regex)
        return std::string(page);
    // The ranges are offsets into the original page, so the result is built in a second string and
    // replacements of another length cannot shift them. With "abXcdX" and X replaced by nothing,
    // "ab" and "cd" are copied in turn and then an empty tail.
    std::string out;
    std::size_t at = 0;
    const auto matches = matchesOf(*regex, page, text::MatchCount::all);
    for (const auto& groups : matches) {
        const auto whole = *groups[0];
        out.append(page.substr(at, whole.begin - at));
        out += replacement(page.substr(whole.begin, whole.end - whole.begin), groups);
        at = whole.end;
    }
    out.append(page.substr(at));
    // Not reached when the pattern fails to compile, so the caller has to set its counter
    // beforehand.
    if (count)
        *count = matches.size();
    return out;
}

std::string removedEvery(std::string_view page, std::string_view fragment)
{
    return text::replacingEvery(page, fragment, "");
}

// Picks the colours from the page's first --bg value, and falls back to dark when there is none.
// In "--bg: #fff ;" the group holds "#fff " and the trim drops the trailing space before the
// lightness test.
const ShowroomScheme& pageScheme(std::string_view page)
{
    auto regex = compiled(R"(--bg:\s*([^;]+);)");
    if (!regex)
        return kDarkShowroomScheme;
    const auto matches = matchesOf(*regex, page, text::MatchCount::first);
    if (matches.empty() || matches[0].size() < 2 || !matches[0][1])
        return kDarkShowroomScheme;
    const auto group = *matches[0][1];
    const auto background = text::trimmed(page.substr(group.begin, group.end - group.begin), " \t");
    return WebGalleryService::isLightBackground(background) ? kLightShowroomScheme : kDarkShowroomScheme;
}

std::string rewrittenRules(std::string page, const ShowroomScheme& scheme)
{
    // Each pattern ends at the first closing brace and so covers one flat rule. The brace directly
    // after the selector keeps them apart: the plain .hdr-actions pattern does not match
    // .hdr-actions button or its hover form.
    const std::array<std::pair<std::string_view, std::string>, 8> rules { {
        { R"(header \{[^}]*\})", std::string(kHeaderRule) },
        { R"(\.titlebox \{[^}]*\})", std::string(kTitleboxRule) },
        { R"(\.hdr-actions \{[^}]*\})", std::string(kActionsRule) },
        { R"(\.hdr-actions button \{[^}]*\})", buttonRule(scheme) },
        { R"(\.hdr-actions button:hover \{[^}]*\})", buttonHoverRule(scheme) },
        { R"(\.nowplaying \{[^}]*\})", ".nowplaying { display: flex; flex-direction: column; gap: 2px; min-width: 0; }" },
        { R"(\.cams \{[^}]*\})", ".cams { display: flex; flex-wrap: wrap; gap: 6px; justify-content: flex-end; margin-left: auto; }" },
        { R"(\.bottombar \{[^}]*\})",
            ".bottombar { flex: 0 0 auto; padding: 14px 24px 16px; display: flex; flex-wrap: wrap; align-items: center; justify-content: "
            "space-between; gap: 16px; background: transparent; }" },
    } };
    for (const auto& [pattern, rule] : rules)
        page = replaced(page, pattern, [&rule](std::string_view match, const text::GroupRanges&) {
            // A rule with !important anywhere in it stays as the page has it. So ".cams { display:
            // none !important; }" is kept, while ".cams { gap: 2px; }" becomes the full text
            // above.
            return match.find("!important") != std::string_view::npos ? std::string(match) : rule;
        });
    return page;
}

// Cuts out the first now-playing block and puts it at the start of the bottom bar, or just before
// the end of the body when the page has no bar.
std::string movedNowPlaying(std::string page)
{
    auto regex = compiled(R"(<div class="nowplaying">[\s\S]*?</div>\s*)");
    if (!regex)
        return page;
    const auto matches = matchesOf(*regex, page, text::MatchCount::first);
    if (matches.empty())
        return page;
    const auto match = *matches[0][0];
    const std::string block = text::trimmedWhitespace(std::string_view(page).substr(match.begin, match.end - match.begin));
    constexpr std::string_view kBar = "<div class=\"bottombar\">";
    // Finds the nearest bar opened before the block. With no closing div between the two, the
    // block already sits in the bar and the page is left alone. After a move just a line break and
    // two spaces stand between them, so a second run changes nothing.
    const auto bar = std::string_view(page).substr(0, match.begin).rfind(kBar);
    if (bar != std::string_view::npos && std::string_view(page).substr(bar + kBar.size(), match.begin - bar - kBar.size()).find("</div>") == std::string_view::npos)
        return page;
    // The searches below run on this shortened text, because offsets after the cut no longer agree
    // with the page.
    std::string without = page.substr(0, match.begin) + page.substr(match.end);
    if (auto at = without.find(kBar); at != std::string::npos)
        return without.replace(at, kBar.size(), std::string(kBar) + "\n  " + block);
    if (auto at = without.find("</body>"); at != std::string::npos)
        return without.replace(at, 7, block + "\n</body>");
    // With neither a bar nor a body end to hold the block, the uncut page is returned so that the
    // block is not lost.
    return page;
}

std::string headerActions(std::string page, const ShowroomScheme& scheme)
{
    // Made in place: GCC 12 at -O3 misreads a literal joined to a string as an overlapping copy.
    std::string indent(11, ' ');
    // Gives a line break followed by ten spaces.
    indent.front() = '\n';
    // The pressed rule has to come after the hover rule. Both selectors weigh the same in CSS, so
    // the later one decides the border of a pressed button under the pointer.
    const std::string rules = std::string(kBodyRule) + indent + std::string(kHeaderRule) + indent + std::string(kTitleboxRule) + indent
        + std::string(kActionsRule) + indent + buttonRule(scheme) + indent + buttonHoverRule(scheme) + indent + std::string(kPressedRule);
    page = text::replacingEvery(page, kBodyRule, rules);
    // The group ranges index into page, which the lambda reads by reference; that holds because
    // page is not changed again after the search starts. A header holding "Show" ends up with
    // "Show" inside a titlebox div, followed by the two buttons.
    return replaced(page, R"(<header>([\s\S]*?)</header>)", [&page](std::string_view, const text::GroupRanges& groups) {
        std::string inner;
        if (groups.size() > 1 && groups[1])
            inner = page.substr(groups[1]->begin, groups[1]->end - groups[1]->begin);
        return "<header><div class=\"titlebox\">" + inner + "</div>" + std::string(kHeaderButtons) + "</header>";
    });
}

std::string upgraded(std::string page)
{
    // Comes before the toolbar search, which stops at the first closing div: a scale control
    // standing inside a toolbar would end that match too early.
    page = removedEvery(page, kScaleControl);
    std::size_t toolbars = 0;
    page = replaced(page, R"(<div class="toolbar">[\s\S]*?</div>\s*)", [](std::string_view, const text::GroupRanges&) { return std::string(); }, &toolbars);
    // Covers the toolbar's own rule and those of its buttons, with an optional attribute and
    // state. ".toolbar button:hover { }" goes, ".toolbar span { }" stays.
    page = replaced(page, R"(\.toolbar(?:\s*button(?:\[[^\]]+\])?(?::\w+)?)?\s*\{[^}]*\}\s*)",
        [](std::string_view, const text::GroupRanges&) { return std::string(); });
    for (const auto& fragment : kFitFragments)
        page = removedEvery(page, fragment);
    const auto& scheme = pageScheme(page);
    page = rewrittenRules(std::move(page), scheme);
    page = movedNowPlaying(std::move(page));
    // The buttons replace a toolbar, so a page that had none gets none. The second test looks at
    // markup and styles alike, and keeps a page that already names hdr-actions from getting a
    // second set.
    if (toolbars > 0 && page.find("hdr-actions") == std::string::npos)
        page = headerActions(std::move(page), scheme);
    return page;
}

} // namespace

// The steps work on a copy, so html is still the untouched input when a timeout has to be
// answered.
std::string WebGalleryService::upgradeShowroomShell(std::string_view html)
{
    try {
        return upgraded(std::string(html));
    } catch (const TimedOut&) {
        base::KIVLog::info("[WebGallery] showroom upgrade left a page unchanged: a pattern ran past its time limit", "");
        return std::string(html);
    }
}

int WebGalleryService::patchViewerImportMapsForIOS(const std::string& projectDir)
{
    const fs::path gallery = fs::path(projectDir) / kGalleryFolder;
    std::error_code error;
    // The status is taken without following links, so a gallery folder that is itself a link is
    // not walked. A missing folder also ends here with zero.
    if (!fs::is_directory(fs::symlink_status(gallery, error)))
        return 0;
    const ConfinedFolder project(projectDir);
    int count = 0;
    bool bundled = false;
    // The first error ends the walk without throwing; pages handled before it stay changed and
    // counted.
    for (auto it = fs::recursive_directory_iterator(gallery, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = it->path().lexically_relative(projectDir).generic_string();
        if (!relative.ends_with("viewer.html") || it->is_symlink(error))
            continue;
        auto page = project.readFile(relative, kMaxViewerBytes);
        // The shim's name doubles as the mark of a finished page: the link written below contains
        // it, so a later run passes the page by.
        if (!page || !text::isValidUtf8(*page) || page->find("es-module-shims") != std::string::npos
            || page->find(kImportMapTag) == std::string::npos)
            continue;
        const std::string shim
            = "<script async src=\"" + linkFromPage(relative, kModuleShimsPath) + "\"></script>\n        " + std::string(kImportMapTag);
        (void)project.writeFile(relative, text::replacingEvery(*page, kImportMapTag, shim));
        // The libraries are copied once per run, at the first page that needs them; a project
        // without such a page gets no library files from here.
        if (!bundled) {
            bundleSiteLibraries(projectDir);
            bundled = true;
        }
        ++count;
    }
    return count;
}

} // namespace kiv::webdesigner
