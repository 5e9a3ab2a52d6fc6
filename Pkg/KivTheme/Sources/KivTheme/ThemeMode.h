#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::theme {

// A colour in sRGB with straight alpha, components from 0 to 1.
struct Rgba {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    Rgba withOpacity(double factor) const { return { red, green, blue, alpha * factor }; }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba grey(double level) { return { level, level, level, 1 }; }
constexpr Rgba rgb(double red, double green, double blue) { return { red, green, blue, 1 }; }
inline constexpr Rgba kWhite { 1, 1, 1, 1 };
inline constexpr Rgba kBlack { 0, 0, 0, 1 };
inline constexpr Rgba kClear { 0, 0, 0, 0 };

// A linear gradient: evenly spaced stops from `start` to `end`, both given
// as unit points of the filled rectangle (0,0 top-leading, 1,1 bottom-trailing).
struct Gradient {
    std::array<double, 2> start;
    std::array<double, 2> end;
    std::array<std::optional<Rgba>, 3> stops;

    int stopCount() const { return stops[2] ? 3 : 2; }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

enum class ColorScheme {
    light,
    dark,
};

// The macOS window materials the modes name; kept as data, since X11 has no
// behind-window blur to render them.
enum class Material {
    sidebar = 7,
    hudWindow = 13,
    underWindowBackground = 21,
};

enum class Appearance {
    vibrantLight,
    vibrantDark,
};

enum class ThemeMode {
    white,
    glass,
    black,
    jetBlack,
};

inline constexpr std::array kAllThemeModes { ThemeMode::white, ThemeMode::glass, ThemeMode::black, ThemeMode::jetBlack };

std::string_view rawValue(ThemeMode mode);
// Exact raw values only.
std::optional<ThemeMode> themeModeFromRawValue(std::string_view text);
// A stored mode name, older names included ("ice", "steel", "obsidian",
// "jet"); anything unknown is glass.
ThemeMode themeModeFrom(std::string_view name);

// The 21 tokens of a mode; every read computes its value afresh.
std::string_view displayName(ThemeMode mode);
ColorScheme colorScheme(ThemeMode mode);
Material material(ThemeMode mode);
std::optional<Appearance> appearance(ThemeMode mode);
bool needsVibrancy(ThemeMode mode);
Rgba opaqueBackground(ThemeMode mode);
Rgba sidebarTint(ThemeMode mode);
Rgba sidebarBackground(ThemeMode mode);
Rgba contentBackground(ThemeMode mode);
Rgba contentTint(ThemeMode mode);
Gradient glassTextGradient(ThemeMode mode);
Gradient glassBodyGradient(ThemeMode mode);
Rgba secondaryText(ThemeMode mode);
Rgba dotColor(ThemeMode mode);
Gradient brandGradient(ThemeMode mode);
Rgba cardBackground(ThemeMode mode);
Rgba barBackground(ThemeMode mode);
Rgba cardStroke(ThemeMode mode);
Rgba canvasBackground(ThemeMode mode);
std::string canvasBackgroundHex(ThemeMode mode);
Rgba inputBackground(ThemeMode mode);

// The adaptive foreground: dark under a light scheme, light under a dark one.
Rgba primary(ThemeMode mode);

// The token views screens read, each bound to the mode it was made for.
struct Surface {
    ThemeMode mode;
    Rgba sidebar() const { return sidebarBackground(mode); }
    Rgba sidebarTint() const { return theme::sidebarTint(mode); }
    Rgba content() const { return contentBackground(mode); }
    Rgba contentTint() const { return theme::contentTint(mode); }
    Rgba card() const { return cardBackground(mode); }
    Rgba bar() const { return barBackground(mode); }
    Rgba canvas() const { return canvasBackground(mode); }
    Rgba input() const { return inputBackground(mode); }
};

struct Text {
    ThemeMode mode;
    Gradient primary() const { return glassTextGradient(mode); }
    Gradient body() const { return glassBodyGradient(mode); }
};

struct Accent {
    ThemeMode mode;
    Rgba dot() const { return dotColor(mode); }
    Gradient brand() const { return brandGradient(mode); }
};

struct Stroke {
    ThemeMode mode;
    Rgba card() const { return cardStroke(mode); }
};

// Mode-independent tokens.
struct Radius {
    double tight { 2 };
    double standard { 6 };
    double loose { 16 };
};

struct Animation {
    enum class Curve {
        easeOut,
        easeInOut,
        spring,
    };
    Curve curve;
    double durationSeconds;
    double dampingFraction { 0 };
};

struct Motion {
    Animation quick { Animation::Curve::easeOut, 0.18 };
    // A spring of response 0.32 s, damping fraction 0.8, no blend.
    Animation standard { Animation::Curve::spring, 0.32, 0.8 };
};

struct FontToken {
    double pointSize;
    enum class Weight {
        regular,
        medium,
        semibold,
    } weight;
    bool monospaced { false };
};

struct Typography {
    FontToken body { 13, FontToken::Weight::regular };
    FontToken mono { 12, FontToken::Weight::regular, true };
    FontToken label { 11, FontToken::Weight::medium };
    FontToken title { 15, FontToken::Weight::semibold };
};

// The surface of a modal sheet or popup: opaque in every mode (glass, whose
// window background is clear, takes the dark grey of its blur), so nothing
// behind the sheet shows through its form.
Rgba sheetBackground(ThemeMode mode);

} // namespace kiv::theme
