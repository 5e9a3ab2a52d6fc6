/*
 * Renders one finished song as a self-contained HTML page, with the stylesheet and the MP3 written
 * into the page itself so that it loads nothing else. All of it is a single fmt::format call over
 * a page template, and the stylesheet goes in as an argument because its braces would otherwise be
 * read as placeholders.
 */
#include "KivMusicGen/MusicCanvasHTML.h"

#include "KivBase/Base64.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::musicgen::musiccanvas {

namespace {

constexpr std::string_view kStyle = R"(html, body { margin: 0; padding: 0; height: 100%; background: radial-gradient(ellipse at top, #1a1a24 0%, #0a0a12 100%); color: #f0f0f4; font-family: -apple-system, system-ui, sans-serif; display: flex; align-items: center; justify-content: center; }
.card { width: min(560px, 88vw); padding: 32px; background: rgba(255,255,255,0.04); border-radius: 16px; border: 1px solid rgba(255,255,255,0.08); backdrop-filter: blur(20px); -webkit-backdrop-filter: blur(20px); }
.title { font-size: 22px; font-weight: 600; margin: 0 0 8px 0; }
.meta { font-size: 12px; color: #8a8a96; margin: 0 0 20px 0; display: flex; flex-wrap: wrap; gap: 12px; }
.meta span { display: inline-flex; align-items: center; }
audio { width: 100%; height: 44px; margin: 8px 0 16px 0; filter: drop-shadow(0 4px 12px rgba(0,0,0,0.4)); }
.prompt { font-size: 13px; color: #b8b8c4; line-height: 1.5; padding: 12px 14px; background: rgba(0,0,0,0.25); border-radius: 10px; border-left: 2px solid rgba(255,255,255,0.18); }
.prompt-label { display: block; font-size: 10px; text-transform: uppercase; letter-spacing: 0.08em; color: #6a6a76; margin-bottom: 4px; })";

std::string durationText(std::optional<double> seconds)
{
    // An unknown length shows as a dash; a known one is rounded to whole seconds, so 187.6 becomes
    // "188s".
    if (!seconds)
        return "\u2014";
    return fmt::format("{:.0f}s", *seconds);
}

} // namespace

std::string build(std::string_view mp3, std::string_view title, std::string_view prompt, std::string_view backend,
    std::optional<double> durationSeconds)
{
    // The six placeholders are filled strictly in argument order. Title and prompt are free text
    // and go through escapedHTMLAttribute, so markup in them does not become part of the page.
    // Base64 makes the audio a third larger: 3 MB of MP3 adds about 4 MB of page.
    return fmt::format(R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<style>
{}
</style>
</head>
<body>
<div class="card">
<h1 class="title">{}</h1>
<div class="meta"><span>♪ {}</span><span>· {}</span></div>
<audio controls preload="auto" src="data:audio/mpeg;base64,{}"></audio>
<div class="prompt"><span class="prompt-label">Prompt</span>{}</div>
</div>
</body>
</html>
)",
        kStyle, text::escapedHTMLAttribute(title), backend, durationText(durationSeconds), base::base64Encode(mp3), text::escapedHTMLAttribute(prompt));
}

} // namespace kiv::musicgen::musiccanvas
