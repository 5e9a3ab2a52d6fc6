// The code cloud's model on a hand-driven clock: how lines are classified,
// what a write or a build line queues, the queue's pace and bound, and the
// landing that gathers the ambient field into the built app's symbol.

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Forging/CodeCloud.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Forging/SymbolSamples.h"
#include "KivNotifications/NotificationCenter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace kiv::desktop::forging {
namespace {

using namespace std::chrono_literals;

// Wires a code cloud and its forging state to one manual clock, one main queue and one
// notification center, so a test moves time with clock.advance and reads the result straight off
// the cloud. The order of the members matters: forging and cloud are built from the ones above
// them, and are destroyed before them. The symbolSamples callback holds `this` and reads `samples`
// when it is called, so a test may fill `samples` after construction, but a Cloud must stay where
// it was built.
struct Cloud {
    ManualScheduler clock;
    ManualMainQueue queue;
    notify::NotificationCenter center;
    ForgingState forging { { .scheduler = clock, .mainQueue = queue, .center = center, .wallClock = {} } };
    std::vector<CloudPoint> samples;
    CodeCloud cloud { { .scheduler = clock,
        .mainQueue = queue,
        .center = center,
        .forging = forging,
        .appSymbol = [](const std::string& id) { return id == "kiv.draft.dice" ? std::string("die.face.5") : std::string(); },
        .symbolSamples = [this](const std::string&) { return samples; },
        .changed = {},
        .seed = 7 } };

    // Flattens the pending queue into text and category pairs, so a test can compare the whole
    // queue, order included, in one EXPECT_EQ. The path is left out and is checked separately.
    std::vector<std::pair<std::string, LineCategory>> queued() const
    {
        std::vector<std::pair<std::string, LineCategory>> lines;
        for (const auto& line : cloud.pendingQueue())
            lines.emplace_back(line.text, line.category);
        return lines;
    }
};

using Queued = std::vector<std::pair<std::string, LineCategory>>;

TEST(CodeCloudTest, LinesAreClassifiedByTheFirstRuleThatHolds)
{
    // Several lines fit more than one rule and so pin the order: `let s = "7"` has a keyword,
    // quotes and a digit and is a keyword, while `print("a", 3)` is a string before it is a
    // number. The last two pin whole words: the 2 in `value2` is no number, and `returning` is not
    // `return`.
    const std::vector<std::pair<std::string, LineCategory>> written {
        { "let x = 5", LineCategory::keyword },
        { "let s = \"7\"", LineCategory::keyword },
        { "    return total;", LineCategory::keyword },
        { "x = 5;", LineCategory::number },
        { "print(\"a\", 3)", LineCategory::string },
        { "// a note", LineCategory::comment },
        { "#include <cmath>", LineCategory::comment },
        { "value2 = item", LineCategory::neutral },
        { "returning(x)", LineCategory::neutral },
    };
    for (const auto& [line, category] : written)
        EXPECT_EQ(classify(line), category) << line;
    // An error outranks a warning on the same line. Indentation before the `[3/10]` counter does
    // no harm, but the word Compiling in mid-sentence is not enough.
    const std::vector<std::pair<std::string, LineCategory>> built {
        { "a.cpp:3: error: x  warning: y", LineCategory::buildError },
        { "a.cpp:4: warning: unused", LineCategory::buildWarning },
        { "  [3/10] Compiling CXX object App.cpp.o", LineCategory::compiling },
        { "Now Compiling App.cpp", LineCategory::neutral },
        { "[9/10] Linking CXX shared module libApp.so", LineCategory::linking },
        { "Build complete!", LineCategory::buildOK },
    };
    for (const auto& [line, category] : built)
        EXPECT_EQ(classifyBuild(line), category) << line;
}

TEST(CodeCloudTest, AWriteQueuesItsNewLinesAndARewriteOnlyWhatChanged)
{
    Cloud c;
    c.cloud.mount();
    c.cloud.handleFileWrote("Sources/App.cpp", "int a = 1;\n\nreturn a;");
    // Three pieces were written but two are queued, since the blank middle line is dropped.
    EXPECT_EQ(c.queued(), (Queued { { "int a = 1;", LineCategory::number }, { "return a;", LineCategory::keyword } }));
    EXPECT_EQ(c.cloud.stageChip(), "Writing App.cpp");
    EXPECT_EQ(c.cloud.pendingQueue().front().path, "Sources/App.cpp");
    EXPECT_EQ(c.cloud.backgroundTint().alpha, 0.06);

    // One second is enough to empty the queue, so the next check sees what the rewrite alone adds.
    c.clock.advance(1s);
    ASSERT_TRUE(c.cloud.pendingQueue().empty());
    c.cloud.handleFileWrote("Sources/App.cpp", "int a = 2;\n\nreturn a;\nint a = 1;");
    // Index 0 went from `int a = 1;` to `int a = 2;` and is a modify. The last line sits at a new
    // index, yet its text was in the old version, so it is not queued.
    EXPECT_EQ(c.queued(), (Queued { { "int a = 2;", LineCategory::modify } })) << "a line the old text held comes back as nothing";

    // The third line takes the index of the old text's empty last piece.
    c.cloud.handleFileWrote("two.txt", "one\ntwo");
    // The old text has two pieces, at indexes 0 and 1, so `three` at index 2 lies past its end and
    // is an addition.
    c.cloud.handleFileWrote("two.txt", "one\ntwo\nthree");
    EXPECT_EQ(c.queued().back(), (std::pair<std::string, LineCategory> { "three", LineCategory::addition }));
    c.cloud.handleFileWrote("three.txt", "one\ntwo\n");
    c.cloud.handleFileWrote("three.txt", "one\ntwo\nthree");
    EXPECT_EQ(c.queued().back(), (std::pair<std::string, LineCategory> { "three", LineCategory::modify }));

    // Unnamed writes share one entry; an empty one only moves the stage.
    auto before = c.cloud.pendingQueue().size();
    c.cloud.handleFileWrote("", "");
    c.cloud.handleFileWrote("", "x");
    EXPECT_EQ(c.cloud.pendingQueue().back().path, "(unnamed)");
    EXPECT_EQ(c.cloud.latestWritePath(), "three.txt");
    // The same text again adds nothing, because the first unnamed write is remembered under the
    // shared entry. Of the three unnamed writes, one line reaches the queue.
    c.cloud.handleFileWrote("", "x");
    EXPECT_EQ(c.cloud.pendingQueue().size(), before + 1);
}

TEST(CodeCloudTest, BuildLinesAreTrimmedShortenedAndFetchingNoiseIsDropped)
{
    Cloud c;
    c.cloud.handleBuildProgress("   \t ");
    c.cloud.handleBuildProgress("Fetching abc");
    c.cloud.handleBuildProgress("Fetching https://example.org");
    // Trimming comes before measuring: the tab and the space go, and the 141 letters left are cut
    // to 137 plus three dots, 140 in all.
    c.cloud.handleBuildProgress("\t" + std::string(141, 'w') + " ");
    ASSERT_EQ(c.cloud.pendingQueue().size(), 2u);
    // A Fetching line with a URL is kept, while `Fetching abc` was dropped.
    EXPECT_EQ(c.cloud.pendingQueue()[0].text, "Fetching https://example.org");
    EXPECT_EQ(c.cloud.pendingQueue()[1].text, std::string(137, 'w') + "...");
    EXPECT_EQ(c.cloud.pendingQueue()[1].path, CodeCloud::kBuildPath);
    EXPECT_EQ(c.cloud.lastBatchHue(), color(LineCategory::neutral));
    EXPECT_NE(std::string(CodeCloud::kTooltip).find("cmake --build"), std::string::npos);
}

TEST(CodeCloudTest, OneHundredQueuedLinesFillTheCloudToSixtyInAboutTwoSecondsEvictingTheBackmost)
{
    Cloud c;
    std::string content;
    // The text ends in a newline, so it splits into 101 pieces. The last one is empty and is not
    // queued, which leaves 100.
    for (int i = 0; i < 100; ++i)
        content += fmt::format("line {}\n", i);
    c.cloud.handleFileWrote("many.txt", content);
    ASSERT_EQ(c.cloud.pendingQueue().size(), 100u);
    // Advancing by nothing still runs what is due now, so the first line lands at time zero.
    c.clock.advance(0ms);
    EXPECT_EQ(c.cloud.lines().size(), 1u);
    // Lines land 35 ms apart: the 59th at 58 * 35 = 2030 ms and the 60th at 59 * 35 = 2065 ms, so
    // 2064 ms is the last moment with 59.
    c.clock.advance(2064ms);
    EXPECT_EQ(c.cloud.lines().size(), 59u);
    c.clock.advance(1ms);
    EXPECT_EQ(c.cloud.lines().size(), 60u);

    // The smallest z is the furthest back. Its id is taken before the clock moves, because the
    // next arrival evicts that line.
    auto backmost = std::min_element(c.cloud.lines().begin(), c.cloud.lines().end(), [](const auto& a, const auto& b) { return a.z < b.z; })->id;
    c.clock.advance(35ms);
    EXPECT_EQ(c.cloud.lines().size(), 60u);
    EXPECT_TRUE(std::none_of(c.cloud.lines().begin(), c.cloud.lines().end(), [&](const auto& line) { return line.id == backmost; }));
    // After 61 arrivals 39 lines remain, needing 39 * 35 = 1365 ms, so ten seconds leaves the
    // worker ample time to find the queue empty and stop.
    c.clock.advance(10s);
    EXPECT_TRUE(c.cloud.pendingQueue().empty());
    EXPECT_FALSE(c.cloud.queueWorkerRunning()) << "the worker stops once the queue stays empty";
}

TEST(CodeCloudTest, TheLandingFoldsGathersIntoTheSymbolFadesAndEndsTheForge)
{
    Cloud c;
    c.forging.start("Dice", false);
    // Set after construction but before the landing asks for samples.
    c.samples = { { 1, 1 }, { -3, 4 }, { 5, -2 } };
    c.cloud.handleFileWrote("a.cpp", "a\nb");
    // The two lines land at 0 and 35 ms, so both are up before the completion.
    c.clock.advance(100ms);
    ASSERT_EQ(c.cloud.lines().size(), 2u);
    c.cloud.handleCompleted("kiv.draft.dice");
    EXPECT_EQ(c.cloud.stageChip(), "Done.");
    auto folding = c.clock.now();
    c.clock.advance(200ms);
    EXPECT_DOUBLE_EQ(c.cloud.foldDepth(c.clock.now()), 1.0);
    // Folding comes first: at 200 ms the lines are fully folded, but the particles have not begun
    // to gather.
    EXPECT_FALSE(c.cloud.resolveProgress(c.clock.now()));
    c.clock.advance(200ms);
    EXPECT_TRUE(c.cloud.lines().empty());
    ASSERT_EQ(c.cloud.targetPositions().size(), CodeCloud::kParticleCount) << "three samples padded to the field's size";
    // Starts past the three real samples. Each padded target repeats sample k % 3, moved by at
    // most 2 on either axis: target 4 repeats { -3, 4 }, so its x lies between -5 and -1.
    for (std::size_t k = 3; k < c.cloud.targetPositions().size(); ++k) {
        auto origin = c.samples[k % 3];
        EXPECT_LE(std::abs(c.cloud.targetPositions()[k].x - origin.x), 2.0);
        EXPECT_LE(std::abs(c.cloud.targetPositions()[k].y - origin.y), 2.0);
    }
    c.clock.advance(400ms);
    EXPECT_DOUBLE_EQ(*c.cloud.easedResolveProgress(c.clock.now()), 0.5);
    c.clock.advance(400ms);
    EXPECT_EQ(c.forging.currentPhase(), Phase::starting);
    // Stops one millisecond short, at 1599 ms after the completion, to show that the forge ends at
    // 1600 ms and not before.
    c.clock.advance(399ms);
    EXPECT_EQ(c.forging.currentPhase(), Phase::starting);
    c.clock.advance(1ms);
    EXPECT_EQ(c.forging.currentPhase(), Phase::idle) << "1.6 s after a completion with lines";
    EXPECT_EQ(c.clock.now() - folding, 1600ms);
    EXPECT_DOUBLE_EQ(c.cloud.fadeOut(c.clock.now()), 1.0);
}

TEST(CodeCloudTest, WithoutLinesTheFieldGathersAtOnceIntoSparklesOrTheCircle)
{
    Cloud c;
    EXPECT_EQ(c.cloud.resolveIconName(std::nullopt), "sparkles");
    // The appSymbol callback answers an empty string for an unknown id, which falls back to the
    // same icon as no id.
    EXPECT_EQ(c.cloud.resolveIconName("kiv.draft.unknown"), "sparkles");
    EXPECT_EQ(c.cloud.resolveIconName("kiv.draft.dice"), "die.face.5");
    c.cloud.handleCompleted(std::nullopt);
    // With no lines to fold, gathering begins at the moment of completion. `samples` is empty
    // here, so the targets form the fallback circle.
    EXPECT_TRUE(c.cloud.resolveProgress(c.clock.now()));
    const auto& circle = c.cloud.targetPositions();
    ASSERT_EQ(circle.size(), 420u);
    EXPECT_DOUBLE_EQ(circle[0].x, 80);
    // Particle 105 of 420 is a quarter of the way round, so the radius of 80 now shows in y.
    EXPECT_NEAR(circle[105].y, 80, 1e-9);
    c.clock.advance(1200ms);
    EXPECT_EQ(c.cloud.readout(c.clock.now()), "Creating module - 1s - Landing");
}

TEST(CodeCloudTest, ARealSymbolIsSampledOnItsGridAndThinnedOrPaddedToTheFieldsSize)
{
    auto samples = symbolSamples("sparkles");
    ASSERT_FALSE(samples.empty()) << "the icon font draws the symbol";
    for (const auto& point : samples) {
        // The samples lie on a grid with a step of 2, so an odd x would mean a point off it.
        EXPECT_EQ(static_cast<int>(point.x) % 2, 0);
        EXPECT_LE(std::abs(point.x), 110);
        EXPECT_LE(std::abs(point.y), 110);
    }
    EXPECT_TRUE(symbolSamples("no.such.symbol").empty());

    std::mt19937_64 random(1);
    std::vector<CloudPoint> many;
    // x equals the index, so a kept point tells which one it was.
    for (int i = 0; i < 1000; ++i)
        many.push_back({ static_cast<double>(i), 0 });
    auto thinned = fitTargets(many, 420, random);
    ASSERT_EQ(thinned.size(), 420u);
    // Thinning strides by 1000 / 420, about 2.38, and rounds down: target 1 takes index 2, and
    // target 419 takes 997 from 997.6.
    EXPECT_EQ(thinned[1].x, 2);
    EXPECT_EQ(thinned[419].x, 997);
    EXPECT_EQ(fitTargets({ { 1, 1 } }, 420, random).size(), 420u);
    EXPECT_TRUE(fitTargets(many, 0, random).empty());
}

TEST(CodeCloudTest, TheAmbientFieldLinksEveryParticleToItsTwoNearestOthers)
{
    std::mt19937_64 random(3);
    auto seeds = ParticleSeed::makeNetwork(420, random);
    ASSERT_EQ(seeds.size(), 420u);
    // Squared distance is enough, since the checks compare order and not length.
    auto distance = [&](std::size_t a, std::size_t b) {
        return std::pow(seeds[a].x - seeds[b].x, 2) + std::pow(seeds[a].y - seeds[b].y, 2) + std::pow(seeds[a].z - seeds[b].z, 2);
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ASSERT_EQ(seeds[i].links.size(), 2u);
        EXPECT_NE(seeds[i].links[0], i);
        EXPECT_LE(distance(i, seeds[i].links[0]), distance(i, seeds[i].links[1]));
        for (std::size_t j = 0; j < seeds.size(); ++j) {
            // Skips the particle itself and its nearest link; no other may be closer than the
            // second link. That link is compared with itself here, which the small tolerance
            // allows for.
            if (j != i && j != seeds[i].links[0]) {
                ASSERT_GE(distance(i, j), distance(i, seeds[i].links[1]) - 1e-12);
            }
        }
        EXPECT_LE(std::abs(seeds[i].x), 1.2);
        EXPECT_GE(seeds[i].driftAmp, 0.004);
    }
    EXPECT_TRUE(ParticleSeed::makeNetwork(0, random).empty());
    EXPECT_EQ(particleSeeds().size(), 420u);
}

} // namespace
} // namespace kiv::desktop::forging
