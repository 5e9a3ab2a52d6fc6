#pragma once

#include "KivBase/Error.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/WebProject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules the web designer's inspector cards apply, apart from any view:
// how a creation is presented and dragged, and which files are stylesheets
// and what a new one is called.
namespace kiv::webdesigner::inspector {

struct CreationKind {
    // A system symbol name.
    std::string_view glyph;
    std::string_view label;
};

// By media type, case-sensitively, the first match winning: "audio/…" is
// audio, anything naming "model" or "usd" is 3D, everything else an image.
CreationKind creationKind(std::string_view mediaType);

// The menu label of the art app that made a creation of exactly this type.
std::optional<std::string_view> nativeEditorLabel(std::string_view mediaType);
// The app that label opens.
std::optional<std::string_view> nativeEditorAppID(std::string_view mediaType);

// The plain text a dragged creation carries, which the preview recognises.
inline constexpr std::string_view kCreationDragPrefix = "kiv-creation:";
std::string creationDragText(std::string_view creationID);

// The status line after a creation was dropped on or added to a page.
std::string creationAddStatus(const CreationDropOutcome& outcome);
inline constexpr std::string_view kAddWithoutProjectStatus = "Select a project before adding.";

// The templates list's symbol of a template, by its source as exact text,
// and its badge: "Built-in" for the program's own, else the source itself.
std::string_view templateSymbol(std::string_view source);
std::string templateBadge(std::string_view source, bool isBuiltin);

// A swatch's colour as 0xRRGGBB: "#" and 3 or 6 hex digits after trimming
// spaces and tabs; nothing for every other text (drawn grey at 40 %).
std::optional<std::uint32_t> swatchRGB(std::string_view text);
// Whether a project's gallery manifest (assets/gallery/cards.json) holds a
// halftone card: kind "halftone" or a badge beginning "halftone", any case.
bool manifestHasHalftoneCards(std::string_view manifest);

// The Fonts card's choices, each list starting with the default (empty).
inline constexpr std::array<std::string_view, 20> kBodyFonts { "", "system-ui", "Inter", "Roboto", "Open Sans", "Source Sans Pro", "Nunito",
    "Lato", "Helvetica Neue", "Arial", "Georgia", "Merriweather", "Lora", "PT Serif", "Source Serif Pro", "IBM Plex Sans", "IBM Plex Serif",
    "JetBrains Mono", "Source Code Pro", "Fira Code" };
inline constexpr std::array<std::string_view, 18> kHeadingFonts { "", "system-ui", "Inter", "Montserrat", "Poppins", "Playfair Display",
    "Bebas Neue", "Oswald", "Raleway", "Lora", "Merriweather", "Source Serif Pro", "Space Grotesk", "DM Serif Display", "Cormorant Garamond",
    "Archivo Black", "Anton", "Crimson Text" };

// The dock card's summary, "33 → 132 px · 4.0×": the sizes rounded half
// away from zero, the ratio of the unrounded ones (1 when the minimum is
// not above 0).
std::string dockRangeSummary(double minSize, double maxSize);
// The "Max size" slider's lower end: the larger of 24 and the minimum,
// never above 360.
double dockMaxLowerBound(double minSize);

// The custom domain a typed text stands for: trimmed, every "https://" and
// then every "http://" removed wherever it stands (a scheme in capitals is
// kept), slashes trimmed from both ends; nothing when nothing is left.
std::optional<std::string> normalizedCustomDomain(std::string_view typed);
// Whether a normalised domain may be stored: a host name with at least one
// dot, without a slash, blank or port.
bool isDomainName(std::string_view host);
inline constexpr std::string_view kNotADomainName = "Not a domain name.";

// The site password's characters: lower-case letters without i, l and o,
// digits without 0 and 1, so a password read aloud is not misheard.
inline constexpr std::string_view kSitePasswordAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kSitePasswordLength = 16;
// Drawn from the system's cryptographic generator, each character uniform
// over the alphabet.
Expected<std::string> generateSitePassword();

// A site icon is an image file of one of these extensions (any case) of at
// most kMaxSiteIconBytes; anything else is refused with kNotAnImageFile.
inline constexpr std::array<std::string_view, 7> kSiteIconExtensions { "png", "jpg", "jpeg", "gif", "svg", "ico", "webp" };
inline constexpr std::uintmax_t kMaxSiteIconBytes = 5 * 1024 * 1024;
inline constexpr std::string_view kNotAnImageFile = "Not an image file.";
Expected<void> checkSiteIcon(const std::string& path);

// Files (not folders) whose extension is "css" in any case, in code-point
// order of their paths; equal paths keep their order.
std::vector<WebProjectFile> stylesheets(std::vector<WebProjectFile> files);

inline constexpr std::size_t kMaxStylesheetPathBytes = 255;
// The project-relative path a typed stylesheet name stands for: trimmed,
// with ".css" added unless it already ends so in any case. Blank names,
// names leaving the project and over-long names are refused.
Expected<std::string> newStylesheetPath(std::string_view typed);
// What a new stylesheet holds: one comment naming its own path.
std::string newStylesheetContent(std::string_view path);

} // namespace kiv::webdesigner::inspector
