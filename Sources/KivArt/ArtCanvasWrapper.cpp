/*
 * Builds a self-contained HTML page around a rendered PNG: the picture is embedded as a base64
 * data URI, with the engine's label and the pixel size beneath it. The label comes from
 * friendlyName, and everything is filled into one fmt template.
 */
#include "KivArt/ArtCanvasWrapper.h"

#include "KivBase/Base64.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::art {

std::string_view friendlyName(ArtBackend backend)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a backend is added. `automatic` leaves the switch and shares the final return with
    // values outside the enum.
    switch (backend) {
    case ArtBackend::p5js:
        return "p5.js (procedural sketch)";
    case ArtBackend::glsl:
        return "GLSL (fragment shader)";
    case ArtBackend::blender:
        return "Blender (3D scene)";
    case ArtBackend::svg:
        return "SVG (declarative graphics)";
    case ArtBackend::automatic:
        break;
    }
    return "auto-detected";
}

std::string artCanvasPage(std::string_view title, std::string_view png, std::int64_t width, std::int64_t height, ArtBackend backend)
{
    // The title lands both in the title element and in the quoted alt attribute, so it is escaped
    // once here and used twice as {0}.
    const auto safeTitle = text::escapedHTML(title);
    const auto engine = text::escapedHTML(friendlyName(backend));
    // This is a fmt format string: a literal CSS brace must be doubled, and a single one would be
    // read as a placeholder. {2} and {3} also serve twice, so 800 by 600 sets the img attributes
    // and prints "800 × 600".
    return fmt::format("<!doctype html>\n"
                       "<html><head><meta charset=\"utf-8\"><title>{0}</title>\n"
                       "<style>\n"
                       "  html, body {{ margin: 0; padding: 0; background: #0a0a0a; color: #bbb;\n"
                       "    font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", sans-serif;\n"
                       "    height: 100%; display: flex; flex-direction: column; align-items: center; justify-content: center; }}\n"
                       "  img {{ max-width: 96%; max-height: 84%; object-fit: contain; border-radius: 8px;\n"
                       "    box-shadow: 0 12px 40px rgba(0,0,0,0.6); }}\n"
                       "  .meta {{ margin-top: 14px; font-size: 11px; opacity: 0.85; letter-spacing: 0.4px; text-align: center; line-height: 1.5; }}\n"
                       "  .meta .engine {{ color: #e8e8e8; font-weight: 500; }}\n"
                       "  .meta .dim {{ opacity: 0.55; }}\n"
                       "</style></head><body>\n"
                       "<img src=\"data:image/png;base64,{1}\" alt=\"{0}\" width=\"{2}\" height=\"{3}\">\n"
                       "<div class=\"meta\">\n"
                       "  <div>Code-as-art via <span class=\"engine\">{4}</span></div>\n"
                       "  <div class=\"dim\">{2} × {3}</div>\n"
                       "</div>\n"
                       "</body></html>",
        safeTitle, base::base64Encode(png), width, height, engine);
}

} // namespace kiv::art
