// The letter in particles and the agents' particle styles: the table, the
// size rules, the seeded layout from the glyph, the physics in silence and
// after a burst, the fade at the rim, and the avatar's ticks in a window.

#include "DesktopTestSupport.h"

#include "KivAvatars/AgentParticleStyle.h"
#include "KivAvatars/LetterParticleAvatar.h"
#include "KivAvatars/LetterParticles.h"
#include "KivOrbRenderers/OrbEnvironmentNotifier.h"
#include "KivOrbRenderers/OrbFrame.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kiv::desktop;
using kiv::desktop::test::waitFor;

namespace {

// Both stand in as view sizes in the table of counts and sizes, where neither may reach the upper
// bound: infinity is expected to give 50 and 0.9, the same as zero, not 450 and 4.0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Measures along one axis at a time, not as a straight-line distance: a particle off by 0.004 in
// both x and y counts as 0.004. A letter without particles gives 0, which would pass a check for
// stillness, so the caller first asserts that there are some.
double largestOffset(const LetterParticles& letter)
{
    double largest = 0;
    for (const auto& p : letter.particles())
        largest = std::max({ largest, double(std::fabs(p.cx - p.homeX)), double(std::fabs(p.cy - p.homeY)), double(std::fabs(p.cz - p.homeZ)) });
    return largest;
}

int edges(const LetterParticles& letter)
{
    return static_cast<int>(std::count_if(letter.particles().begin(), letter.particles().end(), [](const LetterParticle& p) { return p.isEdge; }));
}

// Every letter is built with the same constructor argument, so two layouts made here can differ
// only through the text, the agent or the view size.
LetterParticles letterOf(const QString& text, const QString& agent, double viewSize)
{
    LetterParticles letter(0);
    letter.setStyle(AgentParticleStyle::forAgent(agent));
    letter.setViewSize(viewSize);
    letter.setLetter(text);
    return letter;
}

// Compares what the layout decides, index by index and without a tolerance, so the order of the
// particles counts too. The current positions cx, cy and cz are left out, since stepping moves
// them. The size check comes first because the loop indexes both lists by the length of the first.
bool sameLayout(const LetterParticles& a, const LetterParticles& b)
{
    if (a.particles().size() != b.particles().size())
        return false;
    for (std::size_t i = 0; i < a.particles().size(); ++i) {
        const auto& p = a.particles()[i];
        const auto& q = b.particles()[i];
        if (p.homeX != q.homeX || p.homeY != q.homeY || p.homeZ != q.homeZ || p.phase != q.phase || p.hueOffset != q.hueOffset
            || p.size != q.size || p.isEdge != q.isEdge)
            return false;
    }
    return true;
}

} // namespace

TEST(AgentParticleStyle, AnIdInAnyCaseGivesItsRowAndAnUnknownOneTheCommonRow)
{
    auto vello = AgentParticleStyle::forAgent(QStringLiteral("vello"));
    EXPECT_EQ(AgentParticleStyle::forAgent(QStringLiteral("Vello")), vello);
    // Two ids may share one row; the whole style is compared here, not just its hue.
    EXPECT_EQ(AgentParticleStyle::forAgent(QStringLiteral("ravu")), vello);
    EXPECT_DOUBLE_EQ(vello.hue, 0.53);
    EXPECT_TRUE(vello.isRainbow);
    EXPECT_FLOAT_EQ(vello.breatheAmp, 0.00022f);
    auto zader = AgentParticleStyle::forAgent(QStringLiteral("ZADER"));
    EXPECT_DOUBLE_EQ(zader.hue, 0.78);
    EXPECT_FLOAT_EQ(zader.swimSpeedMul, 1.5f);
    EXPECT_FLOAT_EQ(zader.rogueFraction, 0.18f);
    // The trailing blank in the last id matters: case is ignored in a lookup, but blanks are not
    // trimmed, so this id falls to the common row.
    for (const auto* unknown : { "", "spark", "vello " }) {
        auto style = AgentParticleStyle::forAgent(QString::fromUtf8(unknown));
        EXPECT_DOUBLE_EQ(style.hue, 0.68) << unknown;
        EXPECT_DOUBLE_EQ(style.saturation, 0.7) << unknown;
        EXPECT_FALSE(style.isRainbow) << unknown;
        EXPECT_DOUBLE_EQ(style.brightness, 0.9) << unknown;
    }
}

TEST(AgentParticleStyle, ParticleCountAndSizeFollowTheViewSizeBetweenTheirBounds)
{
    struct Case {
        double size;
        std::int64_t count;
        double sizeMul;
    };
    // Between 24, 48, 120 and 200 both values run in straight lines. 36 is halfway from 24 to 48,
    // so the count is halfway from 50 to 90, which is 70. 100 lies 52/72 of the way from 48 to
    // 120: 90 + 110 * 52/72 = 169.4, giving 169, and 1.6 + 1.15 * 52/72 = 2.43056. Above 200 the
    // values stay put, and a negative or non-finite size gets the smallest ones.
    const Case cases[] = { { 0, 50, 0.9 }, { 10, 50, 0.9 }, { 24, 50, 0.9 }, { 36, 70, 1.25 }, { 48, 90, 1.6 }, { 100, 169, 2.430555 },
        { 120, 200, 2.75 }, { 160, 325, 3.375 }, { 200, 450, 4.0 }, { 1000, 450, 4.0 }, { -5, 50, 0.9 }, { kNaN, 50, 0.9 },
        { kInfinity, 50, 0.9 } };
    for (const auto& c : cases) {
        EXPECT_EQ(scaledParticleCount(c.size), c.count) << c.size;
        EXPECT_NEAR(scaledSizeMul(c.size), c.sizeMul, 1e-6) << c.size;
    }
    // Continuous at every breakpoint.
    for (double edge : { 24.0, 48.0, 120.0, 200.0 })
        EXPECT_NEAR(scaledSizeMul(edge - 1e-9), scaledSizeMul(edge + 1e-9), 1e-6) << edge;
}

TEST(LetterParticles, ALetterAndStyleAlwaysGiveTheSameParticlesOnlyItsFirstCharacterCounts)
{
    auto small = letterOf(QStringLiteral("V"), QStringLiteral("vello"), 24);
    EXPECT_EQ(small.particles().size(), 50u);
    // Two fifths of the particles lie on the outline at either size: 20 of 50 here, 180 of 450
    // below.
    EXPECT_EQ(edges(small), 20);
    auto large = letterOf(QStringLiteral("V"), QStringLiteral("vello"), 200);
    EXPECT_EQ(large.particles().size(), 450u);
    EXPECT_EQ(edges(large), 180);
    // With the count of 180 above, this also means that no outline particle stands at index 180 or
    // later.
    EXPECT_TRUE(std::all_of(large.particles().begin(), large.particles().begin() + 180, [](const LetterParticle& p) { return p.isEdge; }))
        << "outline particles come first";

    EXPECT_TRUE(sameLayout(large, letterOf(QStringLiteral("V"), QStringLiteral("Vello"), 200)));
    EXPECT_TRUE(sameLayout(large, letterOf(QStringLiteral("Vello"), QStringLiteral("vello"), 200))) << "only the first character is drawn";
    EXPECT_FALSE(sameLayout(large, letterOf(QStringLiteral("W"), QStringLiteral("vello"), 200)));
    EXPECT_FALSE(sameLayout(large, letterOf(QStringLiteral("V"), QStringLiteral("zader"), 200))) << "the style sizes the particles";

    // Pinned: another run of the program, or another process, draws this
    // same letter (DejaVu Sans, the font the desktop's letters are pinned to).
    const auto& first = large.particles().front();
    // The first particle is on the outline and the last one, checked further down, is not, so the
    // pins cover both kinds. A change to the font or to how the layout draws its values moves
    // these numbers, and with them the letters people see.
    EXPECT_NEAR(first.homeX, -0.102244981, 1e-6);
    EXPECT_NEAR(first.homeY, -0.0312584825, 1e-6);
    EXPECT_NEAR(first.homeZ, -0.0165489689, 1e-6);
    EXPECT_NEAR(first.phase, 2.72745872, 1e-5);
    EXPECT_NEAR(first.hueOffset, -0.0749072582, 1e-6);
    EXPECT_NEAR(first.size, 1.90754366, 1e-5);
    EXPECT_NEAR(large.particles().back().homeX, 0.32447648, 1e-6);
    EXPECT_NEAR(large.particles().back().homeY, -0.162110835, 1e-6);
    // The small additions to the bounds absorb float rounding. Homes are in radii, and 0.84 holds
    // for x and y separately, not for the distance from the centre.
    for (const auto& p : large.particles()) {
        EXPECT_LE(std::fabs(p.hueOffset), 0.25f + 1e-6f);
        EXPECT_GE(p.size, 0.7f);
        EXPECT_LE(p.size, 2.7f + 1e-5f);
        EXPECT_LE(std::fabs(p.homeX), 0.84f);
        EXPECT_LE(std::fabs(p.homeY), 0.84f);
    }

    // Two different ways to nothing: an empty string has no first character, while a blank has one
    // whose glyph leaves no shape to fill.
    EXPECT_TRUE(letterOf(QString(), QStringLiteral("vello"), 200).particles().empty()) << "no letter, no particles";
    EXPECT_TRUE(letterOf(QStringLiteral(" "), QStringLiteral("vello"), 200).particles().empty()) << "a blank draws nothing";
}

TEST(LetterParticles, InSilenceTheLetterStaysWithinAFewThousandthsOfItsHomeAndABurstSettlesBack)
{
    auto letter = letterOf(QStringLiteral("K"), QStringLiteral("tulla"), 200);
    ASSERT_FALSE(letter.particles().empty());
    // Time is an argument of step, so the test simulates seconds without waiting. The clock moves
    // on before each call, so the first step already sees 1000 + 1/30.
    double t = 1000;
    for (int tick = 0; tick < 120; ++tick)
        letter.step(0, t += 1.0 / 30);
    // Checked after 120 ticks, four simulated seconds. The bound is 0.005 with a little room for
    // rounding.
    EXPECT_LE(largestOffset(letter), 0.0050001) << "in silence only the faint shimmer moves them";

    for (int tick = 0; tick < 60; ++tick)
        letter.step(1, t += 1.0 / 30);
    // Ten times the silent limit, so the shimmer alone could not pass for a burst.
    EXPECT_GT(largestOffset(letter), 0.05) << "a loud voice bursts the letter apart";
    for (int tick = 0; tick < 400; ++tick)
        letter.step(0, t += 1.0 / 30);
    // The energy is smoothed and fades over many ticks after the voice stops, which is why about
    // 13 simulated seconds pass first. The offset limit below is slightly wider than the silent
    // one, leaving room for the remainder.
    EXPECT_LT(letter.smoothEnergy(), 0.001f);
    EXPECT_LE(largestOffset(letter), 0.0051) << "and it settles back on its letter";
}

TEST(LetterParticles, ParticlesFromNinetyEightHundredthsOfTheRadiusOutAreNotDrawn)
{
    auto letter = letterOf(QStringLiteral("V"), QStringLiteral("cc"), 200);
    // Makes sure that the resize below shrinks the list and keeps particles that the layout filled
    // in, rather than adding blank ones.
    ASSERT_GE(letter.particles().size(), 4u);
    letter.particles().resize(4);
    // Radius 100 on a 200-point square; distances 0.5, 0.97, 0.98 and 1.2 R.
    const float at[] = { 0.5f, 0.97f, 0.98f, 1.2f };
    // Overwrites the current positions, not the homes, and calls no step afterwards that would
    // move them. With x and z at 0, the distance from the centre is just the size of y.
    for (std::size_t i = 0; i < 4; ++i) {
        auto& p = letter.particles()[i];
        p.cx = 0;
        p.cy = -at[i];
        p.cz = 0;
    }
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The return value is the number of particles drawn: those at 0.5 and 0.97. The one at exactly
    // 0.98 is already left out.
    EXPECT_EQ(letter.paint(painter, canvas.size(), 0, 1), 2);
    painter.end();
    // Letter coordinates have y up: the particle at -0.5 R is below the centre.
    EXPECT_GT(qAlpha(canvas.pixel(100, 150)), 0);
    // All four particles have a negative y and belong in the lower half, so paint near the top
    // edge would mean that the axis was flipped.
    EXPECT_EQ(qAlpha(canvas.pixel(100, 1)), 0);
}

TEST(LetterParticles, ARainbowStylesHueAdvancesEightHundredthsASecondAndOthersStay)
{
    auto vello = AgentParticleStyle::forAgent(QStringLiteral("vello"));
    EXPECT_NEAR(LetterParticles::hueAt(vello, 0.1f, 0), 0.1, 1e-6);
    // A rainbow style starts from the particle's own offset and leaves out the row's hue of 0.53:
    // 0.1 + 0.08 * 1 = 0.18. After 12.5 seconds the sum is 1.1, which wraps to 0.1, and a negative
    // offset wraps upwards, from -0.2 to 0.8.
    EXPECT_NEAR(LetterParticles::hueAt(vello, 0.1f, 1), 0.18, 1e-6);
    EXPECT_NEAR(LetterParticles::hueAt(vello, 0.1f, 10), 0.9, 1e-6);
    EXPECT_NEAR(LetterParticles::hueAt(vello, 0.1f, 12.5), 0.1, 1e-6) << "wrapped back into 0...1";
    EXPECT_NEAR(LetterParticles::hueAt(vello, -0.2f, 0), 0.8, 1e-6);
    auto common = AgentParticleStyle::forAgent(QStringLiteral("someone"));
    // Any other style starts from its row's hue and takes 15 hundredths of the offset: 0.68 +
    // 0.015 = 0.695, whatever the time.
    EXPECT_NEAR(LetterParticles::hueAt(common, 0.1f, 0), 0.68 + 0.1 * 0.15, 1e-6);
    EXPECT_DOUBLE_EQ(LetterParticles::hueAt(common, 0.1f, 0), LetterParticles::hueAt(common, 0.1f, 7));
}

namespace {

// A shown window holding one avatar of `side` points.
struct AvatarWindow {
    explicit AvatarWindow(double side)
    {
        window.resize(400, 400);
        avatar.setParentItem(window.contentItem());
        avatar.setSize({ side, side });
        avatar.setLetter(QStringLiteral("V"));
        avatar.setAgentID(QStringLiteral("vello"));
        window.show();
    }
    QQuickWindow window;
    // Declared after the window, so it is destroyed first, while the item it is parented to still
    // exists.
    LetterParticleAvatar avatar;
};

} // namespace

TEST(LetterParticleAvatar, ASmallAvatarHasFiftyParticlesAtTenTicksAndALargeOneFourHundredFiftyAtThirtyOrFour)
{
    {
        // Has a size, a letter and the active flag, so the absent window is what keeps it from
        // ticking.
        LetterParticleAvatar alone;
        alone.setSize({ 100, 100 });
        alone.setLetter(QStringLiteral("V"));
        alone.setActive(true);
        EXPECT_FALSE(alone.running()) << "no window, no ticks";
    }
    struct Case {
        double side;
        bool active;
        int particles;
        int rate;
    };
    // A side of 100 gives 450 particles, though a view size of 100 gives 169 in the table above:
    // side and view size are not the same number. Being active changes the rate of the large
    // avatar only, 30 against 4.
    for (auto c : { Case { 12, true, 50, 10 }, Case { 12, false, 50, 10 }, Case { 100, true, 450, 30 }, Case { 100, false, 450, 4 } }) {
        AvatarWindow shown(c.side);
        shown.avatar.setActive(c.active);
        ASSERT_TRUE(waitFor([&] { return shown.window.isExposed() && shown.avatar.running(); })) << c.side;
        EXPECT_EQ(shown.avatar.particleCount(), c.particles) << c.side;
        EXPECT_EQ(shown.avatar.tickRate(), c.rate) << c.side << " active " << c.active;
        auto ticks = shown.avatar.tickCount();
        // Waits for three further ticks, which at four a second takes most of a second, and for a
        // frame that drew something.
        EXPECT_TRUE(waitFor([&] { return shown.avatar.tickCount() > ticks + 2 && shown.avatar.drawnCount() > 0; })) << c.side;
        EXPECT_LE(shown.avatar.drawnCount(), c.particles);
    }
}

TEST(LetterParticleAvatar, ReducedMotionStopsItsTicksAndACustomHueHoldsUntilTheAgentChanges)
{
    AvatarWindow shown(100);
    shown.avatar.setActive(true);
    ASSERT_TRUE(waitFor([&] { return shown.window.isExposed() && shown.avatar.running(); }));
    kiv::orbs::OrbEnvironment::install({}, [] { return true; });
    kiv::orbs::OrbEnvironment::motionSettingChanged();
    // Read straight after the notification, with no wait: the avatar must stop, and later start
    // again, within that call.
    EXPECT_FALSE(shown.avatar.running());
    EXPECT_EQ(shown.avatar.tickRate(), 0);
    kiv::orbs::OrbEnvironment::install({}, [] { return false; });
    kiv::orbs::OrbEnvironment::motionSettingChanged();
    EXPECT_TRUE(shown.avatar.running());
    // The installed answers are static and outlive this test, so they are cleared for the tests
    // that follow. The checks above are EXPECTs, which do not return, so a failure among them
    // still reaches this line.
    kiv::orbs::OrbEnvironment::install({}, {});

    shown.avatar.setArguments({ { QStringLiteral("customHue"), 0.3 }, { QStringLiteral("customSaturation"), 0.5 } });
    EXPECT_DOUBLE_EQ(shown.avatar.particles().style().hue, 0.3);
    EXPECT_DOUBLE_EQ(shown.avatar.particles().style().saturation, 0.5);
    shown.avatar.setArguments({});
    EXPECT_DOUBLE_EQ(shown.avatar.particles().style().hue, 0.3) << "cleared, the last custom hue holds";
    shown.avatar.setAgentID(QStringLiteral("zader"));
    EXPECT_DOUBLE_EQ(shown.avatar.particles().style().hue, 0.78) << "a new agent brings the table's hue back";
}
