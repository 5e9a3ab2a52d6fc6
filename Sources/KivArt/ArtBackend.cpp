/*
 * Converts between ArtBackend values and their names through one table, and guesses the backend of
 * a piece of code from telltale substrings. The guess tries the most specific shapes first and
 * falls back to p5.js, so it has an answer for empty code too.
 */
#include "KivArt/ArtBackend.h"

#include "KivText/Text.h"

#include <array>
#include <utility>

namespace kiv::art {

namespace {

constexpr std::array<std::pair<ArtBackend, std::string_view>, 5> kNames { {
    { ArtBackend::p5js, "p5js" },
    { ArtBackend::glsl, "glsl" },
    { ArtBackend::blender, "blender" },
    { ArtBackend::svg, "svg" },
    { ArtBackend::automatic, "auto" },
} };

} // namespace

std::string_view nameOf(ArtBackend backend)
{
    for (const auto& [value, name] : kNames)
        if (value == backend)
            return name;
    return "auto";
}

std::optional<ArtBackend> backendNamed(std::string_view name)
{
    for (const auto& [value, known] : kNames)
        if (known == name)
            return value;
    return std::nullopt;
}

ArtBackend detectBackend(std::string_view code)
{
    // Lowercasing makes the search ignore case, so the needles below must be lower case:
    // "gl_FragColor" is found as "gl_fragcolor".
    const auto text = text::lowercased(text::trimmedWhitespace(code));
    // The prefix test also catches a leading "<svg" followed by a line break, which neither of the
    // longer needles matches.
    if (text.starts_with("<?xml") || text.starts_with("<svg") || text::containsAny(text, { "<svg ", "<svg>" }))
        return ArtBackend::svg;
    if (text::containsAny(text, { "import bpy", "bpy.ops", "bpy.context" }))
        return ArtBackend::blender;
    if (text::containsAny(text, { "gl_fragcolor", "void main()", "fragcolor =", "uniform float itime", "uniform vec3 iresolution" }))
        return ArtBackend::glsl;
    return ArtBackend::p5js;
}

} // namespace kiv::art
