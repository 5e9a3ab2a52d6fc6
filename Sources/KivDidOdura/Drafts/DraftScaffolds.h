#pragma once

#include <string>
#include <string_view>

// The files a new draft starts with: an entry file that already builds,
// loads and shows a placeholder app, in one of three forms (plain, a canvas
// page inlined, a canvas page kept in Resources/), and the README that tells
// the author what a module may use. Pure functions of their arguments.
namespace kiv::didodura::scaffolds {

struct EntryFileInput {
    std::string name; // the draft's display name, as given
    std::string targetAppId;
    std::string icon;
};

// The start of the line that declares the app's icon, after its
// indentation; the scaffolds write it and changing a draft's icon rewrites
// it in place.
inline constexpr std::string_view kIconLinePrefix = "std::string icon() const override { return \"";
inline constexpr std::string_view kIconLineSuffix = "\"; }";

// Where the resource-backed canvas scaffold looks for its page.
inline constexpr std::string_view kCanvasResourceFile = "Resources/canvas-source.html";

std::string plainEntryFile(const EntryFileInput& input);
// The page goes into a raw string literal unchanged.
std::string canvasEntryFile(const EntryFileInput& input, std::string_view canvasHTML);
std::string canvasResourceEntryFile(const EntryFileInput& input);

// The README of a draft: the name as the title, the guidance, and for a
// draft made from a canvas page two closing paragraphs about the page.
std::string readme(std::string_view name, bool fromCanvas);

// The icon declaration with `indentation` in front.
std::string iconLine(std::string_view indentation, std::string_view icon);

} // namespace kiv::didodura::scaffolds
