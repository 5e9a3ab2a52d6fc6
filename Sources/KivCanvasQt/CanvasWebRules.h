#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the canvas's web view hands the page and what it lets the page
// reach: the content security policy, the scripts it runs in the page, and
// which requests and navigations go through.
namespace kiv::canvas::views {

// Pages are served under this scheme only.
inline constexpr std::string_view kCanvasScheme = "kiv-canvas";

// Inline scripts and styles, images from data: and blob:, sound and video
// from data: (a song's player page carries its MP3 inline), nothing else;
// no form submits anywhere.
inline constexpr std::string_view kContentSecurityPolicy = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                                                           "img-src data: blob:; media-src data:; connect-src 'none'; frame-src 'none'; "
                                                           "object-src 'none'; base-uri 'none'; form-action 'none';";

// The page with the policy as its first element: right after a leading
// doctype, else at the very start, so the parser applies it before any of
// the page's own content.
std::string withContentSecurityPolicy(std::string_view page);

// Defines window.__kivPause and window.__kivResume unless the page has them.
std::string_view visibilityScript();
std::string_view pauseScript();
std::string_view resumeScript();

// "var _x={"s":...};..." replacing the contents of #svg-container; none
// when the fragment is not valid UTF-8.
std::optional<std::string> fragmentSwapScript(std::string_view fragment);

// Requests stay inside the canvas scheme (and the page's own data: and
// blob: resources); every other scheme is refused.
bool allowsCanvasRequest(std::string_view scheme);
// A link the user clicks leaves for the user's browser only over http(s).
bool opensInBrowser(std::string_view scheme);

} // namespace kiv::canvas::views
