/*
 * Checks five particle and shape orbs against worked numbers for smoothing, emission, decay and
 * drag. Levels, clock times and canvas sizes go in one frame at a time, and values are carried
 * from each frame to the next. A run therefore brings an orb to a known condition first, and a
 * single advance after it isolates one change. Long gaps in the clock test the capped steps, and
 * tiny or empty canvases test that state still moves on.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/FireflyOrbRenderer.h"
#include "KivOrbRenderers/FractalCubeRenderer.h"
#include "KivOrbRenderers/NebulaOrbRenderer.h"
#include "KivOrbRenderers/PrismOrbRenderer.h"
#include "KivOrbRenderers/PulseOrbRenderer.h"

using namespace kiv::orbs;
using namespace kiv::orbs::test;

TEST(NebulaRenderer, SilenceSettlesAtRestAndALoudVoiceRisesFastAndFallsSlowly)
{
    OrbAnimationOf<NebulaOrbRenderer> orb({});
    EXPECT_EQ(orb.state().clouds.size(), 100u);
    EXPECT_EQ(orb.state().clouds.front().x, 0) << "the first cloud starts at the centre";
    // Level 0 heads for a floor of 0.05 and not for 0. At that floor the energy is exactly 0, so
    // growth and opacity stand at their resting values.
    run(orb, level(0), 60);
    EXPECT_FLOAT_EQ(orb.state().smoothLevel, 0.05f);
    EXPECT_EQ(orb.state().energy, 0);
    EXPECT_DOUBLE_EQ(orb.state().grow, 1);
    EXPECT_DOUBLE_EQ(orb.state().baseAlpha, 0.2);
    for (const auto& cloud : orb.state().clouds)
        ASSERT_TRUE(std::isfinite(cloud.x) && std::isfinite(cloud.y));

    // A rise covers 0.3 of the distance, from 0.05 to 0.335. The fall in the next frame covers
    // only 0.08 of the way back to the floor and ends at about 0.312.
    orb.advance(level(1), kCanvas, kStart + 10, {});
    EXPECT_NEAR(orb.state().smoothLevel, 0.05 + 0.3 * 0.95, 1e-6);
    auto high = orb.state().smoothLevel;
    orb.advance(level(0), kCanvas, kStart + 10.1, {});
    EXPECT_NEAR(orb.state().smoothLevel, high - 0.08 * (high - 0.05), 1e-6);

    OrbInputs white;
    white.customSaturation = 0;
    OrbAnimationOf<NebulaOrbRenderer> pale(white);
    pale.advance(level(0), QSizeF(0, 0), kStart, {});
    EXPECT_EQ(pale.figures().value("maxSaturation").toDouble(), 0);
    EXPECT_EQ(pale.state().prevTime, kStart) << "a canvas without area advances the state";
}

TEST(FireflyRenderer, FlashesWithALoudVoiceAndDecaysByEightPercentAFrame)
{
    OrbAnimationOf<FireflyOrbRenderer> orb({});
    EXPECT_EQ(orb.state().flies.size(), 55u);
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_EQ(orb.state().trailDots.size(), 0u) << "a trail of one point draws nothing";
    run(orb, level(0), 20, kStart + 1);
    EXPECT_EQ(orb.state().energy, 0);
    EXPECT_EQ(orb.state().flashIntensity, 0);

    // One loud frame lifts the energy over 0.15: 0.3, decayed by 8 %.
    AudioSample loud = level(1);
    orb.advance(loud, kCanvas, kStart + 3, {});
    ASSERT_GT(orb.state().energy, 0.15);
    EXPECT_NEAR(orb.state().flashIntensity, 0.276, 1e-9);
    run(orb, loud, 20, kStart + 4);
    // 0.92 is a full flash of 1 after one decay, so the flash is capped at 1 before the decay and
    // not after it.
    EXPECT_NEAR(orb.state().flashIntensity, 0.92, 1e-9);
    // The quiet frames bring the energy back under 0.15. Only then does the next frame decay the
    // flash without lifting it again.
    run(orb, level(0), 30, kStart + 6);
    auto flash = orb.state().flashIntensity;
    orb.advance(level(0), kCanvas, kStart + 9, {});
    EXPECT_NEAR(orb.state().flashIntensity, flash * 0.92, 1e-12);
}

TEST(FireflyRenderer, HuesStayNearTheCustomHueOrNearYellow)
{
    // Without a custom hue the centre is 0.12 and the hues lie in 0.04 to 0.20; with 0.6 they lie
    // in 0.52 to 0.68.
    for (auto hue : { std::optional<double>(), std::optional<double>(0.6) }) {
        OrbInputs inputs;
        inputs.customHue = hue;
        OrbAnimationOf<FireflyOrbRenderer> orb(inputs);
        run(orb, level(0), 2);
        auto centre = hue.value_or(0.12);
        EXPECT_GE(orb.figures().value("lowestHue").toDouble(), centre - 0.08 - 1e-9);
        EXPECT_LE(orb.figures().value("highestHue").toDouble(), centre + 0.08 + 1e-9);
    }
}

TEST(PulseRenderer, SilenceEmitsAFaintRingEveryOneAndAHalfSecondsAndAVoiceEveryThirdFrame)
{
    OrbAnimationOf<PulseOrbRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    ASSERT_EQ(orb.state().rings.size(), 1u);
    EXPECT_EQ(orb.state().rings.front().radius, 0);
    EXPECT_EQ(orb.state().strokes.size(), 0u) << "a ring at its birth is not drawn";
    // Just born in silence: opacity 0.3 × 0.5 = 0.15 at most, width 0.75.
    orb.advance(level(0), kCanvas, kStart + 0.1, {});
    ASSERT_EQ(orb.state().strokes.size(), 2u);
    EXPECT_LE(orb.state().strokes.front().colour.alphaF(), 0.15 + 1e-3);
    // The factor 0.3 is the ring's intensity at birth in silence. The ring thins as it grows: 0.04
    // of the way along 1.1 leaves 2.5 × 0.964 × 0.3, about 0.723.
    EXPECT_NEAR(orb.state().strokes.front().width, 2.5 * (1 - 0.04 / 1.1) * 0.3, 1e-6);
    run(orb, level(0), 19, kStart + 0.2);
    EXPECT_EQ(orb.state().rings.size(), 1u) << "no second ring before 1.5 s";
    // The wait counts from the first ring's birth at kStart, so this frame is 0.05 s past it.
    orb.advance(level(0), kCanvas, kStart + 1.55, {});
    EXPECT_EQ(orb.state().rings.size(), 2u);

    // Loud: a ring every third frame, its intensity fixed at birth.
    OrbAnimationOf<PulseOrbRenderer> loud({});
    // Twelve frames raise the energy first, so the births counted below come at the rate of a
    // steady voice. The frames after them go on from the time that run returns.
    auto last = run(loud, level(1), 12, kStart + 10);
    ASSERT_GE(loud.state().energy, 0.225);
    std::vector<int> births;
    for (int frame = 1; frame <= 12; ++frame) {
        loud.advance(level(1), kCanvas, last + frame / 15.0, {});
        // The same expression was passed to advance, so comparing the doubles exactly is sound and
        // tells whether the newest ring was born in this very frame.
        if (loud.state().rings.back().spawnTime == last + frame / 15.0) {
            births.push_back(frame);
            EXPECT_NEAR(loud.state().rings.back().intensity, 2 * loud.state().energy + 0.3, 1e-9) << "fixed at its birth";
        }
    }
    ASSERT_EQ(births.size(), 4u);
    for (std::size_t i = 1; i < births.size(); ++i)
        EXPECT_EQ(births[i] - births[i - 1], 3);
    last += 12 / 15.0;

    // After a pause every ring older than 3 s goes and a new one starts.
    loud.advance(level(0), kCanvas, last + 60, {});
    ASSERT_EQ(loud.state().rings.size(), 1u);
    EXPECT_EQ(loud.state().rings.front().spawnTime, last + 60);

    // On a tiny canvas no ring reaches a point.
    OrbAnimationOf<PulseOrbRenderer> tiny({});
    // The rings live on here but stay too small to draw, while the core keeps a least radius of 3,
    // wider than the canvas itself.
    for (double t = 0; t < 2; t += 0.1)
        tiny.advance(level(0), QSizeF(2, 2), kStart + t, {});
    EXPECT_FALSE(tiny.state().rings.empty());
    EXPECT_EQ(tiny.state().strokes.size(), 0u);
    EXPECT_DOUBLE_EQ(tiny.state().coreRadius, 3);
}

TEST(PrismRenderer, SilenceKeepsItWholeAndASustainedLevelShattersItAndDropsTheLinks)
{
    OrbAnimationOf<PrismOrbRenderer> orb({});
    ASSERT_EQ(orb.state().vertices.size(), 24u);
    // Vertices come in twos that share a base hue, twelve of them a twelfth apart, the second
    // vertex 0.02 further on. For i = 22 the hues are 0.917 and 0.937.
    for (std::size_t i = 0; i < 24; i += 2) {
        EXPECT_NEAR(orb.state().vertices[i].hue, static_cast<double>(i / 2) / 12, 1e-12);
        EXPECT_NEAR(orb.state().vertices[i + 1].hue, static_cast<double>(i / 2) / 12 + 0.02, 1e-12);
    }
    run(orb, level(0), 10);
    EXPECT_FLOAT_EQ(orb.state().smoothLevel, 0.05f);
    EXPECT_EQ(orb.state().shatter, 0);
    ASSERT_FALSE(orb.state().links.empty());
    EXPECT_NEAR(orb.state().links.front().colour.alphaF(), 0.25, 1e-3);
    // 66 is 12 × 11 / 2, the number of different pairs among twelve; testing each pair both ways
    // would take 132.
    EXPECT_LE(orb.state().linkTests, 66);

    // A level one third above the floor, held long enough, is already a full shatter. The value is
    // approached gradually, hence the many frames and the tolerance.
    auto last = run(orb, level(0.05f + 1.0f / 3), 400, kStart + 10);
    EXPECT_NEAR(orb.state().shatter, 1, 1e-3);
    EXPECT_NEAR(orb.figures().value("beyondRest").toDouble(), 2, 0.02);
    EXPECT_TRUE(orb.state().links.empty());

    (void)last;
    // In silence a shattered shape shrinks by 0.92 × 0.97 a frame.
    OrbAnimationOf<PrismOrbRenderer> calm({});
    // Set by hand, so that one quiet frame shows both factors at once: 0.5 becomes 0.4462.
    calm.state().shatter = 0.5;
    calm.advance(level(0), kCanvas, kStart, {});
    EXPECT_NEAR(calm.state().shatter, 0.5 * 0.92 * 0.97, 1e-12);
}

TEST(FractalRenderer, TurnsSlowlyInSilenceFasterWhenLoudAndAFlingDecays)
{
    OrbAnimationOf<FractalCubeRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    // The first step is 0.066 s, and each drift below is a rate for one second times that step.
    EXPECT_DOUBLE_EQ(orb.state().step, 0.066);
    EXPECT_NEAR(orb.state().globalAngleY, 0.02 * 0.066, 1e-6);
    EXPECT_NEAR(orb.state().globalAngleX, 0.008 * 0.066, 1e-6);
    EXPECT_NEAR(orb.state().hueShift, 0.015 * 0.066, 1e-9);
    EXPECT_EQ(orb.state().edges.size(), 360u);
    orb.advance(level(0), kCanvas, kStart + 100, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.1);

    OrbAnimationOf<FractalCubeRenderer> loud({});
    run(loud, level(1), 40);
    ASSERT_EQ(loud.state().energy, 1);
    auto angle = loud.state().globalAngleY;
    // The gap is capped at 0.1 s, and full energy multiplies the quiet rate by 2.2, so the turn is
    // 0.0044.
    loud.advance(level(1), kCanvas, kStart + 10, {});
    EXPECT_NEAR(loud.state().globalAngleY - angle, 0.02 * 0.1 * 2.2, 1e-5);
    EXPECT_FLOAT_EQ(loud.state().spread, 1.25f);
    EXPECT_NEAR(loud.figures().value("largeEdgeWidth").toDouble(), 1.8, 1e-9);
    EXPECT_NEAR(loud.figures().value("smallEdgeWidth").toDouble(), 1.1, 1e-9);

    // A fling predicting 100 points more: 0.12, shrinking by 0.8 a frame.
    OrbAnimationOf<FractalCubeRenderer> flung({});
    flung.advance(level(0), kCanvas, kStart, {});
    // Velocity times kPredictionSeconds is the distance still to come, here 100 points, each worth
    // 0.0012. The last field tells whether the drag has ended.
    flung.dragged({ { 50, 0 }, { 150, 100 }, { 100 / FractalCubeRenderer::kPredictionSeconds, 0 }, false });
    EXPECT_NEAR(flung.state().dragVelocityX, 0.12, 1e-6);
    auto held = flung.state().globalAngleY;
    flung.advance(level(0), kCanvas, kStart + 1.0 / 15, {});
    EXPECT_NEAR(flung.state().dragVelocityX, 0.12, 1e-6) << "no decay while the drag lasts";
    // The velocity counts for a sixtieth of a second, so 1/15 s turns it by 4 × 0.12 = 0.48. The
    // idle turn would add 0.02 / 15 = 0.0013, more than the tolerance, so it must pause during a
    // drag.
    EXPECT_NEAR(flung.state().globalAngleY - held, 0.12 * 60 / 15, 1e-4) << "7.2 rad/s";
    flung.dragged({ { 50, 0 }, { 150, 100 }, { 100 / FractalCubeRenderer::kPredictionSeconds, 0 }, true });
    flung.advance(level(0), kCanvas, kStart + 2.0 / 15, {});
    EXPECT_NEAR(flung.state().dragVelocityX, 0.12 * 0.8, 1e-5);

    // Holding still during a drag stops the constellation.
    flung.dragged({ { 50, 0 }, { 150, 100 }, { 0, 0 }, false });
    auto still = flung.state().globalAngleY;
    // The comparison is exact because neither the drag nor the idle turn may add anything in this
    // frame.
    flung.advance(level(0), kCanvas, kStart + 3.0 / 15, {});
    EXPECT_EQ(flung.state().globalAngleY, still);
}
