/*
 * Checks the orb that sends signals along a network, then the frame intervals of several dot and
 * signal orbs in host windows. The graph is shared and only read, while each orb keeps its own
 * signals and node pulses. Some tests go through advance; others write the signals by hand and
 * call moveSignals directly, which leaves the firing of new ones out of the result.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/SynapseOrbRenderer.h"

#include <algorithm>
#include <cmath>

using namespace kiv::orbs;
using namespace kiv::orbs::test;

TEST(SynapseRenderer, ItsGraphIsTheSameEveryTimeFortyTwoNodesAndSeventySevenWires)
{
    const auto& graph = SynapseOrbRenderer::graph();
    ASSERT_EQ(graph.nodes.size(), 42u);
    ASSERT_EQ(graph.edges.size(), 77u);
    // Node 0 sits on the vertical axis. Its height is held to within a ten-thousandth, so a change
    // in how the nodes are placed shows up here.
    EXPECT_NEAR(graph.nodes[0].x, 0, 1e-12);
    EXPECT_NEAR(graph.nodes[0].z, 0, 1e-12);
    EXPECT_GE(graph.nodes[0].y, 0.6678);
    EXPECT_LT(graph.nodes[0].y, 0.6679);
    for (const auto& wires : graph.adjacency) {
        EXPECT_GE(wires.size(), 3u);
        EXPECT_LE(wires.size(), 5u);
    }
    // With a below b each wire is stored in one direction, and a signal's fromA is enough to tell
    // which end it left.
    for (const auto& edge : graph.edges) {
        EXPECT_LT(edge.a, edge.b);
        EXPECT_GT(edge.length, 0.2);
        EXPECT_LT(edge.length, 0.55);
    }
    OrbAnimationOf<SynapseOrbRenderer> orb({});
    EXPECT_EQ(orb.state().nodes.size(), 42u) << "each orb starts from the shared graph";
}

TEST(SynapseRenderer, FiresOneSignalEveryTwoAndAHalfSecondsInSilenceAndBurstsOnRises)
{
    OrbAnimationOf<SynapseOrbRenderer> orb({});
    run(orb, level(0.03f), 1, kStart);
    auto time = kStart;
    // The last frame falls at 302 / 30 = 10.07 s. At one signal for each 2.5 s that is just past
    // the fourth, and a level of 0.03 still counts as silence.
    for (int frame = 1; frame < 303; ++frame) {
        time = kStart + frame / 30.0;
        orb.advance(level(0.03f), kCanvas, time, {});
    }
    EXPECT_EQ(orb.state().fired, 4) << "0.4 a second over 10.1 s";
    orb.advance(level(0), kCanvas, time + 2, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.1);
    orb.advance(level(0), kCanvas, time, {});
    EXPECT_EQ(orb.state().step, 0) << "a clock set back does not step backwards";

    // From silence the energy rises by 0.6 of the level above 0.03 in one frame.
    for (auto [rise, bursts] : { std::pair { 0.02, 0 }, { 0.05, 2 }, { 0.07, 3 } }) {
        OrbAnimationOf<SynapseOrbRenderer> fresh({});
        fresh.advance(level(static_cast<float>(0.03 + rise / 0.6)), kCanvas, kStart, {});
        EXPECT_EQ(fresh.state().fired, bursts) << rise;
        EXPECT_NEAR(fresh.state().energy, rise, 1e-6);
    }
}

TEST(SynapseRenderer, AStrongArrivalFiresChildrenAWeakOneDoesNotAndAtMostEightyLive)
{
    const auto& graph = SynapseOrbRenderer::graph();
    const auto& edge = graph.edges[0];
    OrbAnimationOf<SynapseOrbRenderer> weak({});
    // The fields are edge, progress, intensity and whether the signal left from a. At 0.999 it
    // reaches b within the step, and an intensity of 0.2 lights the node but passes nothing on.
    weak.state().signals = { { 0, 0.999, 0.2, true } };
    SynapseOrbRenderer::moveSignals(weak.state(), 0.1);
    EXPECT_TRUE(weak.state().signals.empty());
    EXPECT_GE(weak.state().nodes[static_cast<std::size_t>(edge.b)].pulse, 0.2);

    int children = 0;
    // Children are a matter of chance, so twenty seeds are tried. The total must be above zero, or
    // the checks in the inner loop would never have run.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        seedOrbRandom(seed);
        OrbAnimationOf<SynapseOrbRenderer> strong({});
        // This one travels towards a, so its children must take a wire of a other than edge 0, the
        // one it came by.
        strong.state().signals = { { 0, 0.999, 1.0, false } };
        SynapseOrbRenderer::moveSignals(strong.state(), 0.1);
        EXPECT_DOUBLE_EQ(strong.state().nodes[static_cast<std::size_t>(edge.a)].pulse, 1.0);
        const auto& wires = graph.adjacency[static_cast<std::size_t>(edge.a)];
        for (const auto& child : strong.state().signals) {
            EXPECT_DOUBLE_EQ(child.intensity, 0.55);
            EXPECT_EQ(child.progress, 0);
            EXPECT_NE(child.edgeIndex, 0);
            EXPECT_NE(std::find(wires.begin(), wires.end(), child.edgeIndex), wires.end());
            const auto& along = graph.edges[static_cast<std::size_t>(child.edgeIndex)];
            EXPECT_EQ(child.fromA ? along.a : along.b, edge.a) << "children leave the node they reached";
            ++children;
        }
    }
    EXPECT_GT(children, 0);

    // 100 in flight, half strong: the 50 strong and the first 30 weak stay, in order.
    OrbAnimationOf<SynapseOrbRenderer> crowded({});
    // The index wraps because there are only 77 edges, so signals 77 to 99 reuse edges 0 to 22.
    // Each ten holds five at 0.5 and then five at 0.9.
    for (int i = 0; i < 100; ++i)
        crowded.state().signals.push_back({ i % 77, 0, i % 10 >= 5 ? 0.9 : 0.5, true });
    // The tiny step lets no signal arrive from progress 0, so the drop from 100 to 80 is the work
    // of the limit alone.
    SynapseOrbRenderer::moveSignals(crowded.state(), 0.001);
    const auto& kept = crowded.state().signals;
    ASSERT_EQ(kept.size(), 80u);
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i)
        if (i % 10 >= 5)
            expected.push_back(i % 77);
    // The strong signals stand first and the weak ones follow, each group in its old order. The
    // thirtieth weak one is i = 54.
    for (int i = 0, weakKept = 0; i < 100 && weakKept < 30; ++i)
        if (i % 10 < 5) {
            expected.push_back(i % 77);
            ++weakKept;
        }
    std::vector<int> edges;
    for (const auto& signal : kept)
        edges.push_back(signal.edgeIndex);
    EXPECT_EQ(edges, expected);
}

// Each orb on a window of its own: its interval active and inactive, and,
// for the dot spheres that leave it open, a canvas without area draws a
// frame that lays out nothing.
TEST(DotAndSignalOrbs, DrawAtTheirOwnRatesAndOnesWithoutAreaPaintNothing)
{
    SteppedClock clock;
    clock.install();
    struct Case {
        const char* renderer;
        double active;
        double inactive;
    };
    const Case cases[] {
        { "RavuOrbRenderer", 1.0 / 15, 0 },
        { "RavuV2OrbRenderer", 1.0 / 15, 0 },
        { "PerkivnOrbRenderer", 1.0 / 30, 0.1 },
        { "PerceptronOrbRenderer", 1.0 / 15, 0 },
        { "EchoOrbRenderer", 1.0 / 30, 1.0 / 3 },
        { "SynapseOrbRenderer", 1.0 / 30, 1.0 / 3 },
    };
    for (const auto& c : cases) {
        OrbHost host(QString::fromLatin1(c.renderer));
        ASSERT_TRUE(host.orb) << c.renderer;
        ASSERT_TRUE(host.drawsFrames()) << c.renderer;
        EXPECT_NEAR(host.orb->interval(), c.active, 1e-3) << c.renderer;
        // The same orb is switched over, so the second interval is the one it changes to, not one
        // it started with.
        host.orb->setActive(false);
        EXPECT_NEAR(host.orb->interval(), c.inactive, 1e-3) << c.renderer;
    }
    for (const char* renderer : { "RavuOrbRenderer", "RavuV2OrbRenderer" }) {
        OrbHost host(QString::fromLatin1(renderer), QStringLiteral("width: 0; height: 0"));
        ASSERT_TRUE(host.orb && host.drawsFrames()) << renderer;
        EXPECT_EQ(host.number("dotCount"), 0) << renderer;
        // A time equal to the clock shows that a frame was really run, so the zero dots do not
        // come from an orb that never started.
        EXPECT_EQ(host.number("prevTime"), clock.seconds) << renderer;
        EXPECT_EQ(paintedPixels(host.grab()), 0) << renderer;
    }
}
