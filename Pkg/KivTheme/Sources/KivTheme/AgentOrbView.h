#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::theme {

// The tuning record of an orb. Values are stored as given: nothing is
// clamped, so a caller's odd value reaches the effects unchanged.
struct AvatarAppearance {
    double scale { 1.0 };
    double opacity { 1.0 };
    double blur { 0.0 };
    double brightness { 1.0 };
    double glow { 1.0 };
    double saturation { 1.0 };
    double explosion { 0.13 };
    double particleSize { 2.0 };
    double colorSpread { 1.0 };
    double dotSize { 1.0 };
    double metallic { 0.0 };
    double iridescence { 0.0 };
    double trails { 0.0 };

    static constexpr AvatarAppearance defaults() { return {}; }
    friend bool operator==(const AvatarAppearance&, const AvatarAppearance&) = default;
};

// The size correction of a style: some drawings fill less of their frame.
double intrinsicScale(const QString& styleID);

// The style an agent gets when it has chosen none.
QString defaultStyle(const QString& agentID);

// The coloured halo of an orb: nothing up to glow 1, growing above it.
struct OrbGlow {
    double opacity;
    double radius;
};
OrbGlow orbGlow(double glow);

// Who the renderer is told it draws for.
enum class OrbAgentRule {
    empty, // the empty string
    viewAgent, // the view's agent id
    none, // the renderer takes no agent id
};

// One renderer argument taken from the appearance, or fixed.
struct OrbArgument {
    std::string_view parameter;
    double AvatarAppearance::* field { nullptr };
    double fixed { 0 };
};

// One row of the active orb's dispatch: the style id, the renderer that
// draws it, and what it is handed.
struct OrbStyleRow {
    std::string_view styleID;
    std::string_view renderer;
    std::vector<OrbArgument> arguments;
    OrbAgentRule agentRule { OrbAgentRule::empty };
    bool commonArguments { true };
};

// The 23 styles in dispatch order; an id outside it gets `fallbackRow()`.
const std::vector<OrbStyleRow>& orbStyleRows();
const OrbStyleRow& fallbackRow();
inline constexpr int kFallbackBranch = -1;

// What an active orb builds: the branch (row index, or kFallbackBranch)
// decides when the drawing is replaced, so its state resets.
struct OrbRendererChoice {
    int branch { kFallbackBranch };
    QString renderer;
    std::vector<std::pair<QString, double>> arguments;
    // Empty when the renderer takes no agent id.
    std::optional<QString> agentID;
    // The letter avatar's letter; empty for the other renderers.
    QString letter;
};
OrbRendererChoice chooseRenderer(const QString& styleID, const QString& agentID, const AvatarAppearance& appearance);

// The first character (a whole grapheme) upper-cased, or "?" for no agent.
QString orbLetter(const QString& agentID);

} // namespace kiv::theme
