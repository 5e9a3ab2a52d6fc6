/*
 * Builds the page text and scripts the canvas web view runs, and decides by URL scheme which
 * requests it may make and which links go to the browser. The functions keep no state.
 */
#include "KivCanvasQt/CanvasWebRules.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>

namespace kiv::canvas::views {

namespace {

constexpr std::string_view kDoctype = "<!doctype";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string policyElement()
{
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kContentSecurityPolicy) + "\">";
}

} // namespace

std::string withContentSecurityPolicy(std::string_view page)
{
    auto start = page.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    // On a blank page the search gives npos; the clamp to the size keeps substr from throwing.
    start = std::min(page.find_first_not_of(" \t\r\n\f", start), page.size());
    auto head = text::asciiLowercased(page.substr(start, kDoctype.size()));
    std::size_t insertAt = 0;
    if (head == kDoctype) {
        // The policy follows the doctype, because markup before it would put the browser in quirks
        // mode. For "<!DOCTYPE html><p>" insertAt is 15, just before the paragraph; without a
        // doctype it stays 0.
        auto end = page.find('>', start);
        insertAt = end == std::string_view::npos ? page.size() : end + 1;
    }
    std::string served(page.substr(0, insertAt));
    served += policyElement();
    served += page.substr(insertAt);
    return served;
}

std::string_view visibilityScript()
{
    // The guards make a repeated run harmless, and configurable:true lets pause and resume
    // redefine the same properties in turn.
    return "if(!window.__kivPause){window.__kivPause=function(){\n"
           "    try{Object.defineProperty(document,'hidden',{value:true,configurable:true});}catch(e){}\n"
           "    try{Object.defineProperty(document,'visibilityState',{value:'hidden',configurable:true});}catch(e){}\n"
           "    document.dispatchEvent(new Event('visibilitychange'));\n"
           "};}\n"
           "if(!window.__kivResume){window.__kivResume=function(){\n"
           "    try{Object.defineProperty(document,'hidden',{value:false,configurable:true});}catch(e){}\n"
           "    try{Object.defineProperty(document,'visibilityState',{value:'visible',configurable:true});}catch(e){}\n"
           "    document.dispatchEvent(new Event('visibilitychange'));\n"
           "};}";
}

std::string_view pauseScript()
{
    // Does nothing on a page where visibilityScript() has not run.
    return "window.__kivPause&&window.__kivPause()";
}

std::string_view resumeScript()
{
    return "window.__kivResume&&window.__kivResume()";
}

std::optional<std::string> fragmentSwapScript(std::string_view fragment)
{
    // Dumped as JSON, quotes and line breaks in the fragment are escaped and cannot end the
    // script's string early. A failed dump gives no script.
    auto literal = json::checkedDump(json::Value { { "s", std::string(fragment) } });
    if (!literal)
        return std::nullopt;
    return "var _x=" + *literal + ";var _c=document.getElementById('svg-container');if(_c)_c.innerHTML=_x.s;";
}

bool allowsCanvasRequest(std::string_view scheme)
{
    auto lowered = text::asciiLowercased(scheme);
    return lowered == kCanvasScheme || lowered == "data" || lowered == "blob";
}

bool opensInBrowser(std::string_view scheme)
{
    // Schemes are compared in lower case, so "HTTPS" passes too.
    auto lowered = text::asciiLowercased(scheme);
    return lowered == "http" || lowered == "https";
}

} // namespace kiv::canvas::views
