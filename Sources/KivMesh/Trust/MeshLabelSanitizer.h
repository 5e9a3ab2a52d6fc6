#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// Labels come from other machines and from users and are shown as they
// stand, so they are normalised, stripped of invisible and control
// characters, capped, and refused when their letters mix scripts or imitate
// Latin text with look-alikes of one other script.
class MeshLabelSanitizer {
public:
    // User-perceived characters.
    static constexpr std::size_t maxLength = 64;

    enum class LetterScript {
        latin,
        cyrillic,
        greek,
        hebrew,
        armenian,
        arabic,
    };

    static std::string sanitize(std::string_view label);
    static bool isMixedScript(std::string_view label);
    static bool isPureScriptConfusable(std::string_view label);
    // The cleaned label, or `fallback` when nothing usable is left.
    static std::string safeDisplay(std::string_view label, std::string_view fallback);

private:
    static std::optional<LetterScript> letterScript(char32_t scalar);
};

} // namespace kiv::mesh
