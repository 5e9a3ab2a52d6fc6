/*
 * Maps an orb style and an agent to the name of a renderer and the arguments it is given. The
 * mapping is a table built once; chooseRenderer looks up the lower-cased style, uses a separate
 * fallback row when nothing matches, and resolves each argument to a fixed number or to a field of
 * the appearance passed in. The other functions are independent lookups for scale, default style,
 * glow and letter.
 */
#include "KivTheme/AgentOrbView.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace kiv::theme {

namespace {

constexpr double kCustomSaturation = 1.0;
constexpr double kGlowOpacityPerStep = 0.4;
constexpr double kGlowOpacityCap = 0.6;
constexpr double kGlowRadiusPerStep = 12.0;

using A = AvatarAppearance;

// Stores which field to read, not its value, so one table serves every appearance and the number
// is fetched when a renderer is chosen.
OrbArgument from(std::string_view parameter, double A::* field)
{
    return { parameter, field, 0 };
}

// The null field is what marks the argument as fixed.
OrbArgument fixed(std::string_view parameter, double value)
{
    return { parameter, nullptr, value };
}

// Used by the roygbiv row and by the fallback row, so both pass the same arguments.
std::vector<OrbArgument> roygbivArguments()
{
    return { from("explosion", &A::explosion), from("particleSize", &A::particleSize),
        from("colorSpread", &A::colorSpread), from("glow", &A::glow), from("dotSize", &A::dotSize),
        from("brightness", &A::brightness), from("metallic", &A::metallic), from("iridescence", &A::iridescence),
        from("trails", &A::trails), from("opacity", &A::opacity) };
}

// Shared by the echo, lorenz, mercury and knot rows; a change here reaches all four.
std::vector<OrbArgument> echoArguments()
{
    return { from("explosion", &A::explosion), from("particleSize", &A::particleSize),
        from("colorSpread", &A::colorSpread), from("glow", &A::glow) };
}

std::vector<OrbArgument> synapseArguments()
{
    return { from("explosion", &A::explosion), from("particleSize", &A::particleSize), from("glow", &A::glow) };
}

// Style names must be written in lower case, because the lookup lowers only the requested name. A
// row's position is also the branch number chooseRenderer reports, so inserting or moving a row
// renumbers those after it. The core and letter rows end in false and so go without the common
// saturation argument.
std::vector<OrbStyleRow> buildRows()
{
    using R = OrbAgentRule;
    return {
        { "core", "CoreOrbRenderer", { from("explosion", &A::explosion), from("particleSize", &A::particleSize) },
            R::none, false },
        { "nebula", "NebulaOrbRenderer", {}, R::empty },
        { "firefly", "FireflyOrbRenderer", {}, R::empty },
        { "pulse", "PulseOrbRenderer", {}, R::empty },
        { "helix", "HelixOrbRenderer", {}, R::empty },
        { "prism", "PrismOrbRenderer", {}, R::empty },
        { "plasma", "PlasmaOrbRenderer", {}, R::empty },
        { "fractal", "FractalCubeRenderer", {}, R::empty },
        { "aureole", "AureoleRenderer", {}, R::empty },
        { "ravu", "RavuOrbRenderer",
            { from("dotSizeMul", &A::dotSize), from("particleSizeMul", &A::particleSize),
                from("explosionMul", &A::explosion), from("avatarBrightness", &A::brightness),
                from("trails", &A::trails), from("metallic", &A::metallic), fixed("scale", 1.0) },
            R::viewAgent },
        { "verav2", "RavuV2OrbRenderer", {}, R::empty },
        { "perceptron", "PerceptronOrbRenderer",
            { from("responsiveness", &A::explosion), from("particleSizeMul", &A::particleSize) }, R::empty },
        { "roygbiv", "RoygbivOrbRenderer", roygbivArguments(), R::viewAgent },
        { "perkivn", "PerkivnOrbRenderer",
            { from("explosion", &A::explosion), from("particleSize", &A::particleSize),
                from("colorSpread", &A::colorSpread), from("glow", &A::glow), from("metallic", &A::metallic),
                from("iridescence", &A::iridescence) },
            R::viewAgent },
        { "murmuration", "MurmurationOrbRenderer",
            { from("explosion", &A::explosion), from("particleSize", &A::particleSize) }, R::empty },
        { "echo", "EchoOrbRenderer", echoArguments(), R::empty },
        { "synapse", "SynapseOrbRenderer", synapseArguments(), R::empty },
        { "lorenz", "LorenzOrbRenderer", echoArguments(), R::empty },
        { "mercury", "MercuryOrbRenderer", echoArguments(), R::empty },
        { "lightning", "LightningOrbRenderer", synapseArguments(), R::empty },
        { "knot", "KnotOrbRenderer", echoArguments(), R::none },
        { "spectrum", "SpectrumOrbRenderer",
            { fixed("explosion", 0.4), fixed("particleSize", 1.0), fixed("colorSpread", 0.7), fixed("glow", 0.0) },
            R::none },
        { "letter", "LetterParticleAvatar",
            { fixed("particleSizeMul", 1.0), fixed("isConnectedToBase", 0), fixed("reactsToAudio", 0) },
            R::viewAgent, false },
    };
}

} // namespace

double intrinsicScale(const QString& styleID)
{
    auto style = styleID.toLower();
    return style == u"verav2" || style == u"fractal" ? 1.4 : 1.0;
}

QString defaultStyle(const QString& agentID)
{
    // Agent names are compared with a lower-cased id, so they must be in lower case here.
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 8> kDefaults { {
        { u"ravu", u"roygbiv" },
        { u"yarrick", u"roygbiv" },
        { u"vadi", u"silk" },
        { u"tulla", u"plasma" },
        { u"hadrel", u"helix" },
        { u"spark", u"firefly" },
        { u"vello", u"core" },
        { u"cc", u"helix" },
    } };
    auto agent = agentID.toLower();
    for (const auto& [id, style] : kDefaults) {
        if (agent == QStringView(id))
            return QStringView(style).toString();
    }
    return QStringLiteral("roygbiv");
}

// A glow of 1 or less gives no glow at all. At 2 the opacity is 0.4 and the radius 12; at 3 the
// opacity would be 0.8 but is held at 0.6, while the radius goes on to 24.
OrbGlow orbGlow(double glow)
{
    auto excess = glow - 1.0;
    return { std::min(std::max(excess * kGlowOpacityPerStep, 0.0), kGlowOpacityCap),
        std::max(excess * kGlowRadiusPerStep, 0.0) };
}

const std::vector<OrbStyleRow>& orbStyleRows()
{
    static const auto rows = buildRows();
    return rows;
}

// Kept out of the table, so it has no index and its empty style name is not among those searched.
const OrbStyleRow& fallbackRow()
{
    static const OrbStyleRow row { "", "RoygbivOrbRenderer", roygbivArguments(), OrbAgentRule::viewAgent };
    return row;
}

// Takes the first character as a reader sees it, so a surrogate pair or a letter with combining
// marks is not cut in half. Upper-casing can lengthen the result, as "ß" becomes "SS".
QString orbLetter(const QString& agentID)
{
    if (agentID.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, agentID);
    auto end = graphemes.toNextBoundary();
    // Falls back to the whole id if no boundary is found.
    return agentID.left(end > 0 ? end : agentID.size()).toUpper();
}

OrbRendererChoice chooseRenderer(const QString& styleID, const QString& agentID, const AvatarAppearance& appearance)
{
    auto style = styleID.toLower().toStdString();
    const auto& rows = orbStyleRows();
    auto found = std::find_if(rows.begin(), rows.end(), [&](const OrbStyleRow& row) { return row.styleID == style; });
    const auto& row = found == rows.end() ? fallbackRow() : *found;

    OrbRendererChoice choice;
    choice.branch = found == rows.end() ? kFallbackBranch : static_cast<int>(found - rows.begin());
    choice.renderer = QString::fromUtf8(row.renderer.data(), static_cast<qsizetype>(row.renderer.size()));
    // Goes in ahead of the row's own arguments, so it comes first in the list.
    if (row.commonArguments)
        choice.arguments.emplace_back(QStringLiteral("customSaturation"), kCustomSaturation);
    for (const auto& argument : row.arguments) {
        auto name = QString::fromUtf8(argument.parameter.data(), static_cast<qsizetype>(argument.parameter.size()));
        // For glow, the roygbiv row reads the appearance's own value, while the spectrum row
        // passes 0.0 whatever the appearance says.
        choice.arguments.emplace_back(name, argument.field ? appearance.*argument.field : argument.fixed);
    }
    // A row with the rule `none` matches neither case and leaves the agent as the new choice had
    // it.
    if (row.agentRule == OrbAgentRule::viewAgent)
        choice.agentID = agentID;
    else if (row.agentRule == OrbAgentRule::empty)
        choice.agentID = QString();
    // Matched by renderer name, so renaming it in the table means changing it here too. The letter
    // comes from the agent passed in, not from the choice.
    if (row.renderer == "LetterParticleAvatar")
        choice.letter = orbLetter(agentID);
    return choice;
}

} // namespace kiv::theme
