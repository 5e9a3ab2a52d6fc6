/*
 * Builds two self-contained HTML pages for a video request, one for waiting and one for failure.
 * Both public functions fill in a card and hand it to a shared page skeleton, together with the
 * style block that suits it. Caller text is escaped while the card is built, because the skeleton
 * inserts the card as it stands.
 */
#include "KivVideoGen/RunwayCanvasHTML.h"

#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::videogen::runwaycanvas {

namespace {

// Rules common to both pages. The CSS may keep its single braces because it reaches fmt as an
// argument; inside the format string each brace would have to be doubled.
constexpr std::string_view kPageStyle = R"(html, body { margin: 0; padding: 0; height: 100%; font-family: -apple-system, system-ui, sans-serif; color: #f0f0f4; display: flex; align-items: center; justify-content: center; }
.card { width: min(520px, 88vw); padding: 36px; background: rgba(255,255,255,0.04); border-radius: 16px; }
.prompt-label { display: block; font-size: 10px; text-transform: uppercase; letter-spacing: 0.08em; margin-bottom: 4px; })";

// Adds to kPageStyle instead of repeating it: .prompt-label takes its size and spacing from there
// and only its colour from here.
constexpr std::string_view kPlaceholderStyle = R"(html, body { background: radial-gradient(ellipse at top, #0d0d1a 0%, #060610 100%); }
.card { border: 1px solid rgba(255,255,255,0.08); text-align: center; }
.spinner { width: 44px; height: 44px; margin: 0 auto 24px; border-radius: 50%; border: 3px solid rgba(255,255,255,0.08); border-top-color: rgba(120,140,255,0.8); animation: spin 1s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
.label { font-size: 13px; color: #9898b0; text-transform: uppercase; letter-spacing: 0.08em; margin: 0 0 6px 0; }
.title { font-size: 20px; font-weight: 600; margin: 0 0 20px 0; }
.prompt { font-size: 13px; color: #b0b0c4; line-height: 1.55; padding: 12px 14px; background: rgba(0,0,0,0.22); border-radius: 10px; border-left: 2px solid rgba(120,140,255,0.4); text-align: left; }
.prompt-label { color: #6a6a80; }
.eta { font-size: 11px; color: #6a6a80; margin-top: 16px; })";

constexpr std::string_view kErrorStyle = R"(html, body { background: radial-gradient(ellipse at top, #1a0d0d 0%, #100606 100%); }
.card { border: 1px solid rgba(200,80,80,0.25); }
.icon { font-size: 36px; margin-bottom: 16px; }
.title { font-size: 18px; font-weight: 600; margin: 0 0 12px 0; }
.error { font-family: ui-monospace, monospace; font-size: 12px; color: #e08080; background: rgba(200,80,80,0.1); border-radius: 8px; padding: 10px 12px; margin-bottom: 16px; border-left: 2px solid rgba(200,80,80,0.5); word-break: break-word; }
.prompt { font-size: 12px; color: #8a8a96; }
.prompt-label { color: #5a5a66; })";

// The card must already be escaped HTML ending in a newline, since the closing div follows it
// directly.
std::string page(std::string_view style, std::string_view card)
{
    // The specific style comes after the common one, so at equal specificity its rule wins where
    // both set the same property.
    return fmt::format("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>\n{}\n{}\n</style>\n</head>\n<body>\n<div class=\"card\">\n{}</div>\n</body>\n</html>\n",
        kPageStyle, style, card);
}

} // namespace

std::string placeholder(std::string_view title, std::string_view prompt)
{
    return page(kPlaceholderStyle,
        fmt::format("<div class=\"spinner\"></div>\n<p class=\"label\">Runway Gen-4.5</p>\n<h1 class=\"title\">{}</h1>\n"
                    "<div class=\"prompt\"><span class=\"prompt-label\">Prompt</span>{}</div>\n"
                    "<p class=\"eta\">Generating \u00b7 typically 30\u201390 seconds</p>\n",
            text::escapedHTMLAttribute(title), text::escapedHTMLAttribute(prompt)));
}

std::string error(std::string_view title, std::string_view prompt, std::string_view message)
{
    // The message is escaped like the title and prompt, as it can carry text from a service's
    // answer, and markup in it would otherwise become part of the page.
    return page(kErrorStyle,
        fmt::format("<div class=\"icon\">\u26a0</div>\n<h1 class=\"title\">Video generation failed \u2014 {}</h1>\n<div class=\"error\">{}</div>\n"
                    "<div class=\"prompt\"><span class=\"prompt-label\">Prompt</span>{}</div>\n",
            text::escapedHTMLAttribute(title), text::escapedHTMLAttribute(message), text::escapedHTMLAttribute(prompt)));
}

} // namespace kiv::videogen::runwaycanvas
