/*
 * Steps five sphere renderers frame by frame with chosen levels and times and checks the numbers
 * in their state, not pixels. Each orb keeps its smoothing, turn and ripples from one advance to
 * the next, so the order of the calls and the times passed to them decide the result. Expected
 * values follow from the step between frames, which has a fixed first value and an upper limit.
 * Several cases also pass an empty canvas or a clock set back, where the state must stay finite.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/EchoOrbRenderer.h"
#include "KivOrbRenderers/PerceptronOrbRenderer.h"
#include "KivOrbRenderers/PerkivnOrbRenderer.h"
#include "KivOrbRenderers/RavuOrbRenderer.h"
#include "KivOrbRenderers/RavuV2OrbRenderer.h"

#include <algorithm>
#include <cmath>

using namespace kiv::orbs;
using namespace kiv::orbs::test;

namespace {

bool allFinite(const QPointF& point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

} // namespace

TEST(RavuRenderer, ItsBandsFollowTheLevelOrASeriesOfSixAndAGapStepsAtMostAFiftieth)
{
    struct Case {
        std::vector<float> levels;
        float mic;
        float peak, bass, mid, high;
    };
    // Without a series the microphone level is weighted: 0.5 gives 0.8, 0.5 and 0.3 of itself, so
    // 0.4, 0.25 and 0.15, while 0.05 counts as silence. A short series does the same with its
    // peak, 0.6. A series of six is split: the first value is the bass, the mean of the next two,
    // 0.1 and 0.2, is the mid, and the mean of the last three is the high.
    const Case cases[] {
        { {}, 0.5f, 0, 0.4f, 0.25f, 0.15f },
        { {}, 0.05f, 0, 0, 0, 0 },
        { { 0.2f, 0.6f, 0.1f }, 0, 0.6f, 0.48f, 0.3f, 0.18f },
        { { 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, 0, 0.9f, 0.9f, 0.15f, 0.4f },
    };
    for (const auto& c : cases) {
        OrbInputs inputs;
        inputs.audioLevels = c.levels;
        OrbAnimationOf<RavuOrbRenderer> orb(inputs);
        orb.state().live->micLevel = c.mic;
        // The frame's own level is 0.9 here, and no expected value follows it: this renderer takes
        // its sound from the series or from its live copy.
        orb.advance(level(0.9f), kCanvas, kStart, {});
        const auto& state = orb.state();
        EXPECT_FLOAT_EQ(state.peak, c.peak) << c.levels.size();
        EXPECT_NEAR(state.bassTarget, c.bass, 1e-6) << c.levels.size();
        EXPECT_NEAR(state.midTarget, c.mid, 1e-6) << c.levels.size();
        EXPECT_NEAR(state.highTarget, c.high, 1e-6) << c.levels.size();
        EXPECT_EQ(state.dots.size(), RavuOrbRenderer::kDotCount);
    }

    OrbAnimationOf<RavuOrbRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    // The first frame has no earlier time to measure from, so it takes a fixed step of about a
    // thirtieth of a second.
    EXPECT_DOUBLE_EQ(orb.state().step, 0.033);
    orb.advance(level(0), kCanvas, kStart + 1, {});
    // A whole second has passed, but the step is held at 0.05, so a stalled view does not jump.
    EXPECT_DOUBLE_EQ(orb.state().step, 0.05);
    orb.advance(level(0), kCanvas, kStart + 0.5, {});
    EXPECT_EQ(orb.state().step, 0) << "a clock set back does not step backwards";

    orb.state().live->micLevel = 0.8f;
    // With no area there is nothing to lay out, but the time and the smoothing must still move on,
    // or the next real frame would start from old values.
    orb.advance(level(0), QSizeF(0, 0), kStart + 2, {});
    EXPECT_TRUE(orb.state().dots.empty()) << "no sphere without area";
    EXPECT_EQ(orb.state().prevTime, kStart + 2);
    EXPECT_GT(orb.state().smoothBass, 0) << "its state still advances";
    EXPECT_TRUE(std::isfinite(orb.state().energy));
}

TEST(RavuRenderer, ADragTurnsItsTargetsAndTheAutomaticTurnResumesOnRelease)
{
    OrbAnimationOf<RavuOrbRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    auto turn = orb.state().targetRotY, tilt = orb.state().targetRotX;
    // The automatic turn adds 0.003 a frame, not per unit of time: the later frame, with a longer
    // step, adds the same amount.
    EXPECT_NEAR(turn, 0.003, 1e-12);

    // The positions are distances from the start of the drag, so the last one counts and not their
    // sum: 200 points at 0.005 radians each make 1 radian.
    for (double x : { 3.0, 80.0, 200.0 })
        orb.dragged({ { x, 0 }, { 100 + x, 100 }, {}, false });
    orb.advance(level(0), kCanvas, kStart + 0.1, {});
    EXPECT_NEAR(orb.state().targetRotY - turn, 1.0, 1e-9) << "200 points right turn it a radian, and no automatic turn";
    orb.dragged({ { 200, 0 }, { 300, 100 }, {}, true });

    // A new drag counts from zero again; 200 points down tilt by one radian in the negative
    // direction.
    orb.dragged({ { 0, 200 }, { 100, 300 }, {}, false });
    orb.dragged({ { 0, 200 }, { 100, 300 }, {}, true });
    EXPECT_NEAR(orb.state().targetRotX - tilt, -1.0, 1e-9);
    auto released = orb.state().targetRotY;
    orb.advance(level(0), kCanvas, kStart + 0.2, {});
    EXPECT_NEAR(orb.state().targetRotY - released, 0.003, 1e-12) << "the automatic turn resumes";
    // The drawn tilt lies strictly between the old value and the target after one frame, so it has
    // moved without jumping.
    EXPECT_GT(orb.state().rotX, tilt - 1.0) << "it eases toward the target";
    EXPECT_LT(orb.state().rotX, tilt);
}

TEST(RavuRenderer, ItsOwnPollCopiesTheLevelWhileOnScreenAndStopsWhenTheViewLeaves)
{
    InstalledLevel voice(0.6f);
    auto orb = std::make_unique<OrbAnimationOf<RavuOrbRenderer>>(OrbInputs {});
    orb->advance(level(0), kCanvas, kStart, {});
    // The provider already reports 0.6, but a frame reads the live copy, which stays at zero until
    // the poll has filled it.
    EXPECT_EQ(orb->state().level, 0) << "nothing is read before the poll runs";

    orb->appear();
    ASSERT_TRUE(orb->state().audioTimer && orb->state().audioTimer->isActive());
    EXPECT_EQ(orb->state().audioTimer->interval(), 67);
    // The poll runs from a timer, so the test has to wait until the count of polls shows that one
    // has happened.
    ASSERT_TRUE(waitFor([&] { return orb->state().live->polls > 0; }));
    EXPECT_FLOAT_EQ(orb->state().live->micLevel, 0.6f);
    EXPECT_EQ(orb->state().live->frequencyBands.size(), 4u);
    orb->advance(level(0), kCanvas, kStart + 0.1, {});
    EXPECT_FLOAT_EQ(orb->state().level, 0.6f) << "the drawing reads the poll's copy";

    orb->disappear();
    EXPECT_FALSE(orb->state().audioTimer);
    orb->appear();
    // The poll is started again before the orb is released, so this tests release with a running
    // timer. The weak pointer does not keep the levels alive itself; a strong hold left in the
    // poll would show as not expired.
    std::weak_ptr<RavuOrbRenderer::LiveLevels> live = orb->state().live;
    orb.reset();
    EXPECT_TRUE(live.expired()) << "the poll keeps nothing of a released orb alive";
}

TEST(RavuV2Renderer, CountsTheLevelAboveAQuarterAndKeepsItsDotRadiiBetweenTwoAndFivePoints)
{
    OrbAnimationOf<RavuV2OrbRenderer> quiet({});
    quiet.advance(level(0.25f), kCanvas, kStart, {});
    EXPECT_EQ(quiet.state().gated, 0);
    // The smoothed level starts at 0.05 and moves by 4.5 times the step toward its target: 4.5 ×
    // 0.033 = 0.1485. A level of exactly 0.25 counts as 0, so it falls to about 0.0426.
    EXPECT_NEAR(quiet.state().smoothLevel, 0.05 * (1 - 0.1485), 1e-7);
    OrbAnimationOf<RavuV2OrbRenderer> loud({});
    loud.advance(level(0.26f), kCanvas, kStart, {});
    // Above the gate the level counts in full: 0.26 stays 0.26 and is not cut to the 0.01 by which
    // it exceeds the quarter.
    EXPECT_FLOAT_EQ(loud.state().gated, 0.26f);
    EXPECT_NEAR(loud.state().smoothLevel, 0.05 + 0.1485 * (0.26 - 0.05), 1e-6);
    loud.advance(level(0.26f), kCanvas, kStart + 5, {});
    // The first frame left about 0.0812. After a gap of five seconds the step is held at 0.05, so
    // the share is 4.5 × 0.05 = 0.225 and the level reaches about 0.1214.
    EXPECT_NEAR(loud.state().smoothLevel, 0.05 + 0.1485 * 0.21 + 0.225 * (0.26 - 0.05 - 0.1485 * 0.21), 1e-6) << "a gap moves 22.5 % at most";

    for (double side : { 60.0, 400.0 }) {
        for (float voice : { 0.0f, 1.0f }) {
            OrbAnimationOf<RavuV2OrbRenderer> orb({});
            auto time = kStart;
            // Forty frames let the smoothing come near its end value, so both the quiet and the
            // loud end of the radius range are reached.
            for (int frame = 0; frame < 40; ++frame, time += 1.0 / 15)
                orb.advance(level(voice), QSizeF(side, side), time, {});
            ASSERT_EQ(orb.state().dots.size(), RavuV2OrbRenderer::kDotCount);
            double L = orb.state().smoothLevel;
            for (const auto& dot : orb.state().dots) {
                // Dividing by the perspective leaves the plain radius, 3L + 2: 2 points in silence
                // and 5 at full level. The same formula must hold on a canvas of 60 and of 400, so
                // the radius does not grow with the canvas.
                ASSERT_NEAR(dot.radius / dot.perspective, 3 * L + 2, 1e-9);
                ASSERT_GE(dot.radius / dot.perspective, 2 - 1e-9);
                ASSERT_LE(dot.radius / dot.perspective, 5 + 1e-9);
            }
        }
    }

    OrbAnimationOf<RavuV2OrbRenderer> empty({});
    empty.advance(level(1), QSizeF(0, 0), kStart, {});
    EXPECT_TRUE(empty.state().dots.empty());
    EXPECT_EQ(empty.state().prevTime, kStart);
    // 0.05 is the starting value, so anything above it shows that the smoothing ran without a
    // canvas.
    EXPECT_GT(empty.state().smoothLevel, 0.05f);
}

TEST(PerkivnRenderer, SilenceKeepsAPerfectBreathingSphereAndNoVoicePushesItPastItsBound)
{
    OrbAnimationOf<PerkivnOrbRenderer> orb({});
    auto time = kStart;
    double turnedBefore = 0;
    for (int frame = 0; frame < 61; ++frame, time += 1.0 / 30) {
        // Taken before frame 31 is drawn, so frames 31 to 60 lie between the two readings: 30
        // frames of a thirtieth, one second in all.
        if (frame == 31)
            turnedBefore = orb.state().autoRotY;
        orb.advance(level(0), kCanvas, time, {});
        // Breathing may change the sphere by 0.8 % at most in either direction, while the dots
        // themselves keep a displacement of exactly zero.
        ASSERT_LE(std::fabs(orb.state().breathing), 0.008 + 1e-12);
    }
    EXPECT_NEAR(orb.state().autoRotY - turnedBefore, 0.03, 1e-6) << "0.03 rad a second";
    EXPECT_EQ(orb.state().layout.size(), 1104u);
    for (const auto& dot : orb.state().layout)
        ASSERT_EQ(dot.disp, 0) << "a perfect sphere";
    EXPECT_TRUE(orb.state().halo.empty());
    EXPECT_FALSE(orb.state().additive);

    // A gain of 8 at full level drives the displacement well into its limit, so the limit itself
    // is what gets measured.
    OrbAnimationOf<PerkivnOrbRenderer> loud(tuned({ { "explosion", 8.0 }, { "glow", 1.0 } }));
    run(loud, level(1), 30);
    double largest = 0;
    for (const auto& dot : loud.state().layout) {
        ASSERT_LE(std::fabs(dot.disp), 0.15);
        largest = std::max(largest, std::fabs(dot.disp));
    }
    // At least one dot sits exactly on the bound; without this the check in the loop would also
    // pass for a sphere that hardly moved.
    EXPECT_DOUBLE_EQ(largest, 0.15);
    EXPECT_EQ(loud.state().halo.size(), 5u);
    EXPECT_TRUE(loud.state().additive);

    // A glow of 0.01 is too weak to count: the halo stays empty and the drawing does not switch to
    // additive blending, even at full level.
    OrbAnimationOf<PerkivnOrbRenderer> faint(tuned({ { "glow", 0.01 } }));
    run(faint, level(1), 2);
    EXPECT_TRUE(faint.state().halo.empty());
    EXPECT_FALSE(faint.state().additive);
}

TEST(PerceptronRenderer, ATouchShiftsEveryHueAndItsDotsStartAtTheirFloor)
{
    OrbAnimationOf<PerceptronOrbRenderer> plain({});
    OrbAnimationOf<PerceptronOrbRenderer> touched({});
    DragRotation drag;
    // A drag of 150 points across and 40 down moves the hue by 0.5, half the colour circle. The
    // shift is kept when the drag ends, so the touched orb is advanced with a drag already
    // released.
    drag.change(OrbDrag::tiltedWithHue, { 0, 0 }, { 150, 40 });
    drag.end();
    EXPECT_DOUBLE_EQ(drag.touchHueShift, 0.5);
    plain.advance(level(0), kCanvas, kStart, {});
    touched.advance(level(0), kCanvas, kStart, drag);
    EXPECT_DOUBLE_EQ(touched.state().hueShift, 0.5) << "kept after release";
    ASSERT_EQ(plain.state().dots.size(), touched.state().dots.size());
    // Hues wrap at 1, so a plain difference would mislead: 0.7 shifted by 0.5 reads as 0.2. The
    // distance on the circle is 0.5 for every dot.
    for (std::size_t i = 0; i < plain.state().dots.size(); ++i)
        ASSERT_NEAR(hueDistance(plain.state().dots[i].colour.hsvHueF(), touched.state().dots[i].colour.hsvHueF()), 0.5, 1e-3);

    // Doubling the multiplier gives 2.0, not 2.4, so the floor of 1.2 is not scaled with it.
    for (auto [multiplier, floor] : { std::pair { 1.0, 1.2 }, { 2.0, 2.0 } }) {
        OrbAnimationOf<PerceptronOrbRenderer> orb(tuned({ { "particleSizeMul", multiplier } }));
        orb.advance(level(0), kCanvas, kStart, {});
        // The dot at the sphere's centre depth sees a perspective of 1.
        const auto& layout = orb.state().layout;
        // Picks the dot nearest the centre plane; the check after it makes sure that its depth is
        // small enough for the perspective to be taken as 1.
        auto centred = std::min_element(layout.begin(), layout.end(), [](const auto& a, const auto& b) { return std::fabs(a.z) < std::fabs(b.z); });
        ASSERT_LT(std::fabs(centred->z), 0.02);
        EXPECT_NEAR(centred->size, floor, 0.01) << multiplier;
    }
}

TEST(EchoRenderer, SilenceLaunchesAFaintRippleAboutEveryTwentySeconds)
{
    OrbAnimationOf<EchoOrbRenderer> orb({});
    std::vector<double> launches;
    auto time = kStart;
    // 410 frames of a tenth of a second cover 41 seconds, room for launches near 20 and 40 and
    // none after them.
    for (int frame = 0; frame < 410; ++frame, time += 0.1) {
        auto before = orb.state().launched;
        orb.advance(level(0.02f), kCanvas, time, {});
        // The running count of launches is compared, not the length of the list, since old ripples
        // may leave the list.
        if (orb.state().launched > before) {
            launches.push_back(time - kStart);
            EXPECT_DOUBLE_EQ(orb.state().ripples.back().intensity, 0.06);
        }
    }
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_NEAR(launches[0], 20, 0.2);
    EXPECT_NEAR(launches[1] - launches[0], 20, 0.2);
    EXPECT_EQ(orb.state().dots.size(), 1800u);
}

TEST(EchoRenderer, ALevelJumpLaunchesAnOutwardRippleAndALoudOneAnInwardOneTooAndTheNewestTwentyFourStay)
{
    struct Case {
        double explosion;
        std::vector<std::pair<double, double>> ripples;
    };
    // A jump to 0.48 from silence smooths to 0.18, an energy of 0.108 per 0.4 of gain.
    const Case cases[] {
        { 0.4, { { 0.4444, 1 } } },
        { 1.0, { { 0.65, 1 }, { 0.312, -1 } } },
    };
    for (const auto& c : cases) {
        OrbAnimationOf<EchoOrbRenderer> orb(tuned({ { "explosion", c.explosion } }));
        orb.advance(level(0.48f), kCanvas, kStart, {});
        const auto& ripples = orb.state().ripples;
        ASSERT_EQ(ripples.size(), c.ripples.size()) << c.explosion;
        for (std::size_t i = 0; i < ripples.size(); ++i) {
            EXPECT_NEAR(ripples[i].intensity, c.ripples[i].first, 1e-3) << c.explosion;
            EXPECT_EQ(ripples[i].sign, c.ripples[i].second);
            // The origin is a point on the unit sphere, so its three coordinates must have a
            // length of 1.
            EXPECT_NEAR(std::hypot(ripples[i].ox, ripples[i].oy, ripples[i].oz), 1, 1e-9);
        }
    }

    OrbAnimationOf<EchoOrbRenderer> burst(tuned({ { "explosion", 2.0 } }));
    auto time = kStart;
    for (int frame = 0; frame < 60; ++frame, time += 1.0 / 30) {
        // Loud on even frames and silent on odd ones, so a fresh jump comes on every second frame.
        burst.advance(level(frame % 2 ? 0.0f : 1.0f), kCanvas, time, {});
        ASSERT_LE(burst.state().ripples.size(), EchoOrbRenderer::kMaxRipples);
    }
    // More than 24 launches are needed here, or the limit on the list would never have been put to
    // work.
    ASSERT_GT(burst.state().launched, 24);
    const auto& kept = burst.state().ripples;
    ASSERT_EQ(kept.size(), 24u);
    auto newest = std::max_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.spawnTime < b.spawnTime; });
    // The loop leaves the time one frame past the last, which was silent; the last loud frame lies
    // two frames back, and half a frame is allowed for rounding.
    EXPECT_GE(newest->spawnTime, time - 2.5 / 30) << "the newest stay";

    // A ripple launched after the frame's moment (the clock went back) moves no dot.
    OrbAnimationOf<EchoOrbRenderer> calm(tuned({ { "explosion", 2.0 } }));
    // Both orbs now share the same state, and then one loses its ripples, so any difference in the
    // next frame could come from the ripples alone.
    calm.state() = burst.state();
    calm.state().ripples.clear();
    // Ten seconds before the start is earlier than every launch, so each ripple has a negative
    // age; the dots must stand exactly where the orb without ripples puts them.
    burst.advance(level(0), kCanvas, kStart - 10, {});
    calm.advance(level(0), kCanvas, kStart - 10, {});
    ASSERT_EQ(burst.state().dots.size(), calm.state().dots.size());
    for (std::size_t i = 0; i < calm.state().dots.size(); ++i)
        ASSERT_EQ(burst.state().dots[i].centre, calm.state().dots[i].centre);
    for (const auto& dot : burst.state().dots)
        ASSERT_TRUE(allFinite(dot.centre));
}
