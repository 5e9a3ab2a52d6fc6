/*
 * Checks three ring-shaped orbs by stepping them through chosen times and comparing their state
 * with worked numbers: how a history moves on, how a level is gated and smoothed, and which hues
 * and shapes come out. Some values are read from state(), others by name from figures(). A test
 * that depends on a settled level runs the orb quiet first and then advances a single frame.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/AureoleRenderer.h"
#include "KivOrbRenderers/IrisOrbRenderer.h"
#include "KivOrbRenderers/SpectrumOrbRenderer.h"

using namespace kiv::orbs;
using namespace kiv::orbs::test;

TEST(SpectrumRenderer, TheHistoryRisesOneRowOnlyAfterMoreThanAnEightiethOfASecond)
{
    OrbAnimationOf<SpectrumOrbRenderer> orb({});
    orb.advance(level(0.5f), kCanvas, kStart, {});
    EXPECT_EQ(orb.state().shifts, 1) << "the first frame finds no shift yet";
    EXPECT_DOUBLE_EQ(orb.state().turnStep, 0.033 * 0.06);
    auto row1 = orb.state().grid[1];
    // The wait counts from the last shift, not from the last frame. At 0.05 s nothing moves; the
    // next frame comes only 0.04 s later but 0.09 s after the shift, and moves a row.
    orb.advance(level(0.5f), kCanvas, kStart + 0.05, {});
    EXPECT_EQ(orb.state().shifts, 1) << "0.05 s after the shift only row 0 is rewritten";
    EXPECT_EQ(orb.state().grid[1], row1);
    EXPECT_NE(orb.state().grid[0], row1);
    orb.advance(level(0.5f), kCanvas, kStart + 0.09, {});
    EXPECT_EQ(orb.state().shifts, 2);
    orb.advance(level(0.5f), kCanvas, kStart + 30, {});
    EXPECT_EQ(orb.state().shifts, 3) << "a pause pushes exactly one row";
    // Thirty seconds count as 0.08 for the turn, which gives 0.0048.
    EXPECT_DOUBLE_EQ(orb.state().turnStep, 0.08 * 0.06);
}

TEST(SpectrumRenderer, SilenceKeepsIdleSpokesAndALevelSeriesOverridesTheProvider)
{
    OrbAnimationOf<SpectrumOrbRenderer> quiet({});
    run(quiet, level(0), 60);
    EXPECT_EQ(quiet.state().spokes.size(), 448u);
    EXPECT_GE(quiet.figures().value("shortestSpoke").toDouble(), 0.036 - 1e-9);
    EXPECT_LE(quiet.figures().value("tallestSpoke").toDouble(), 0.18 + 1e-9);

    // The provider is silent here, so a level of 0.6 - 0.03 = 0.57 can only come from the series.
    OrbInputs series;
    series.audioLevels = { 0.6f };
    OrbAnimationOf<SpectrumOrbRenderer> fed(series);
    run(fed, level(0), 30);
    EXPECT_NEAR(fed.state().smoothLevel, 0.57, 1e-3) << "the series' one level, gated by 0.03";

    // The provider is loud, so the zero lengths come from the empty canvas and not from silence.
    OrbAnimationOf<SpectrumOrbRenderer> empty({});
    empty.advance(level(0.5f), QSizeF(0, 0), kStart, {});
    EXPECT_EQ(empty.figures().value("longestLine").toDouble(), 0) << "zero-length spokes";
    EXPECT_EQ(empty.state().prevTime, kStart);
}

TEST(IrisRenderer, DrawsNothingUntilItAppearsThenAnOnsetStartsAPulse)
{
    OrbAnimationOf<IrisOrbRenderer> orb({});
    // A loud level before appear() must leave no trace: the level keeps its starting 0.05 and the
    // time stays 0.
    orb.advance(level(0.6f), kCanvas, kStart, {});
    EXPECT_EQ(orb.state().prevTime, 0);
    EXPECT_FLOAT_EQ(orb.state().smoothLevel, 0.05f);

    orb.appear();
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.033);
    EXPECT_EQ(orb.figures().value("fiberCount").toInt(), 120);
    EXPECT_EQ(orb.figures().value("strutCount").toInt(), 12);
    // The level has to settle near zero first. A rise covers 0.6 of the distance, so one frame at
    // 0.6 gives 0.36 from zero, but 0.38 from the starting 0.05.
    run(orb, level(0), 200, kStart + 1);
    ASSERT_LT(orb.state().smoothLevel, 1e-3);
    orb.advance(level(0.6f), kCanvas, kStart + 100, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.05);
    EXPECT_NEAR(orb.state().smoothLevel, 0.36, 1e-3);
    // The pulse starts at 0.3 and already moves in its first frame: a step of 0.05 s fades it by
    // 0.004 to 0.296 and sends its wave out by 0.006.
    EXPECT_NEAR(orb.state().pulseIntensity, 0.3 - 0.08 * 0.05, 1e-6);
    EXPECT_NEAR(orb.state().pulseWave, 0.12 * 0.05, 1e-9);
}

TEST(IrisRenderer, FibresSpanTheHueCircleOrHalfOfItFromTheCustomHue)
{
    OrbAnimationOf<IrisOrbRenderer> rainbow({});
    rainbow.appear();
    rainbow.advance(level(0), kCanvas, kStart, {});
    EXPECT_LT(rainbow.state().lowestHue, 0.01);
    EXPECT_GT(rainbow.state().highestHue, 0.98);

    OrbInputs tinted;
    // Half a turn from 0.2 ends at 0.7, clear of the wrap at 1, so the lowest and highest hues are
    // its two ends.
    tinted.customHue = 0.2;
    OrbAnimationOf<IrisOrbRenderer> half(tinted);
    half.appear();
    half.advance(level(0), kCanvas, kStart, {});
    EXPECT_NEAR(half.state().lowestHue, 0.2, 1e-3);
    EXPECT_NEAR(half.state().highestHue, 0.7, 0.01);
}

TEST(AureoleRenderer, QuietLevelsAreSilenceAndAnEdgeOnRingKeepsItsHeight)
{
    OrbAnimationOf<AureoleRenderer> orb({});
    // 0.25 still counts as silence and rests at 0.05, while 0.26 below is taken whole: 0.05 + 0.3
    // × (0.26 - 0.05) = 0.113.
    run(orb, level(0.25f), 40);
    EXPECT_FLOAT_EQ(orb.state().smoothLevel, 0.05f);
    EXPECT_NEAR(orb.state().energy, 0, 1e-6);
    EXPECT_EQ(orb.figures().value("ringCount").toInt(), 7);
    orb.advance(level(0.26f), kCanvas, kStart + 10, {});
    EXPECT_NEAR(orb.state().smoothLevel, 0.113, 1e-3);

    // Ring 1 is edge-on when 0.071 t + 0.4 = π/2.
    OrbAnimationOf<AureoleRenderer> edgeOn({});
    // The clock value itself sets the tilt, so this frame is at about 16.5 s and not at an offset
    // from kStart.
    edgeOn.advance(level(0), kCanvas, (kPi / 2 - 0.4) / 0.071, {});
    EXPECT_DOUBLE_EQ(edgeOn.state().tilts[0], AureoleRenderer::kFlattest);
    auto bounds = edgeOn.state().nearHalves.front().path.boundingRect();
    // The radius is 33.44 points. Which side of the bounds is longer depends on how the ring lies,
    // so the checks use the larger and the smaller side instead of width and height.
    auto radius = 0.44 * 200 * 0.38;
    EXPECT_GT(std::max(bounds.width(), bounds.height()), radius);
    EXPECT_GT(std::min(bounds.width(), bounds.height()), 0.5 * AureoleRenderer::kFlattest * radius) << "an ellipse, not a line";

    OrbInputs grey;
    grey.customSaturation = 0;
    OrbAnimationOf<AureoleRenderer> white(grey);
    white.advance(level(0), kCanvas, kStart, {});
    EXPECT_EQ(white.figures().value("maxSaturation").toDouble(), 0);
}
