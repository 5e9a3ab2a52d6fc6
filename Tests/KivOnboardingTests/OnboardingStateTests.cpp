/*
 * Checks who gets to see the concierge, how onboarding moves from step to step, and the exact
 * wording of its cards and status lines. The gate is asked against scripted local HTTP servers, so
 * its answer depends on status, body and timing alone. The state tests share one pattern: a
 * defaults file in a temporary folder, a state built on it, then calls to advance or skip, after
 * which both the step and the stored completion flag are compared. The text tests call plain
 * functions with fixed input and need no setup.
 */
#include "KivOnboarding/OnboardingState.h"
#include "KivOnboarding/OnboardingText.h"
#include "KivOnboarding/SetupConciergeGate.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kiv::onboarding {
namespace {

using Step = OnboardingState::Step;
using namespace std::chrono_literals;

// 4,194,304 bytes, far more than the short lists served here, so the cap decides nothing except in
// the test that passes its own, smaller one.
constexpr std::size_t kTagsCap = 4 * 1024 * 1024;

// One server answer and the gate's expected verdict. The name becomes the end of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct GateCase {
    const char* name;
    // How the server answers its model list, which is also its liveness check.
    int status;
    // The reply body as served, which need not be valid JSON.
    std::string tags;
    bool showConcierge;
};

class ConciergeGateTest : public testing::TestWithParam<GateCase> { };

TEST_P(ConciergeGateTest, ShowsTheConciergeUnlessAServerHoldsAChatModel)
{
    const auto& gate = GetParam();
    // Each case starts a server of its own, so the request count below begins at zero.
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", { .status = gate.status, .body = gate.tags });
    EXPECT_EQ(SetupConciergeGate::shouldShowConcierge({ .baseURL = ollama.baseUrl(), .maxTagsBytes = kTagsCap }), gate.showConcierge);
    auto asked = ollama.requests();
    // Must stop the test on a mismatch, since front() of an empty list is undefined.
    ASSERT_EQ(asked.size(), 1u) << "one request, the one the brain's check of the server makes too";
    EXPECT_EQ(asked.front().target, "/api/tags");
}

// The embedding case mixes "embed" and "EMBED", so the gate has to ignore letter case there. The
// notReady case serves the same list as chatModel, so only its status 503 can change the verdict.
INSTANTIATE_TEST_SUITE_P(Servers, ConciergeGateTest,
    testing::Values(GateCase { "chatModel", 200, R"({"models":[{"name":"qwen2.5:7b"}]})", false },
        GateCase { "onlyEmbedding", 200, R"({"models":[{"name":"nomic-embed-text"},{"name":"mxbai-EMBED-large"}]})", true },
        GateCase { "noModels", 200, R"({"models":[]})", true },
        GateCase { "undecodableList", 200, "not json", true },
        GateCase { "notReady", 503, R"({"models":[{"name":"qwen2.5:7b"}]})", true }),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(ConciergeGateWaitTest, NoServerAndAHangingModelListBothShowTheConcierge)
{
    // The server lives only in the inner block. Once it is gone its port is known but no longer
    // served, so a connection to it should be refused.
    std::uint16_t closedPort = 0;
    {
        test::TestHttpServer gone;
        closedPort = gone.port();
    }
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(SetupConciergeGate::shouldShowConcierge({ .baseURL = "http://127.0.0.1:" + std::to_string(closedPort), .maxTagsBytes = kTagsCap }));
    // A refused connection has to be answered at once and not sit out the whole wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, SetupConciergeGate::kWaitLimit);

    // The list would name a chat model, but never arrives within the wait.
    test::TestHttpServer hanging;
    hanging.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"qwen2.5:7b"}]})", .ending = test::ReplyEnding::stall });
    started = std::chrono::steady_clock::now();
    EXPECT_TRUE(SetupConciergeGate::shouldShowConcierge({ .baseURL = hanging.baseUrl(), .maxTagsBytes = kTagsCap }));
    auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the gate really waited for the stalled list, the upper one that
    // it gave up by itself; the two extra seconds leave room for a slow machine.
    EXPECT_GE(waited, SetupConciergeGate::kWaitLimit);
    EXPECT_LT(waited, SetupConciergeGate::kWaitLimit + 2s);
}

TEST(ConciergeGateWaitTest, AModelListOverTheCapCountsAsNoModel)
{
    test::TestHttpServer ollama;
    // The padding alone is 2048 bytes against a cap of 1024. The list does name a chat model, so
    // the cap is what turns the verdict to true.
    ollama.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"qwen2.5:7b"}],"pad":")" + std::string(2048, 'x') + "\"}" });
    EXPECT_TRUE(SetupConciergeGate::shouldShowConcierge({ .baseURL = ollama.baseUrl(), .maxTagsBytes = 1024 }));
}

// The order of the members matters: defaults takes its path from dir, so dir is built first and
// destroyed last.
struct StatePlace {
    test::TempDir dir;
    defaults::UserDefaults defaults { dir.file("ai.qavo.Kiv.json") };
};

TEST(OnboardingStateTest, TenAdvancesFromTheConciergeVisitEveryStepAndCompleteOnce)
{
    StatePlace place;
    ASSERT_TRUE(OnboardingState::needsOnboarding(place.defaults));
    OnboardingState state(place.defaults, true);
    std::vector<Step> visited { state.step() };
    // There are eleven steps, raw values 0 to 10, so ten advances lead from the first to the last.
    // The check comes before each advance: onboarding stays needed up to and including the step
    // before complete.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(OnboardingState::needsOnboarding(place.defaults)) << OnboardingState::name(state.step());
        state.advance();
        visited.push_back(state.step());
    }
    EXPECT_EQ(visited, std::vector<Step>(OnboardingState::kAllSteps.begin(), OnboardingState::kAllSteps.end()));
    EXPECT_FALSE(OnboardingState::needsOnboarding(place.defaults));
    // A second UserDefaults opened on the same path sees the flag too, so it was written to the
    // file and not just kept in memory.
    EXPECT_FALSE(OnboardingState::needsOnboarding(defaults::UserDefaults(place.defaults.filePath())));

    // A further advance neither moves nor writes again.
    ASSERT_TRUE(place.defaults.removeObject(OnboardingState::completedKey));
    // With the key removed just before, a second write would show up as onboarding no longer being
    // needed.
    state.advance();
    EXPECT_EQ(state.step(), Step::complete);
    EXPECT_TRUE(OnboardingState::needsOnboarding(place.defaults));
}

TEST(OnboardingStateTest, TheFlagsMatterOnlyOnTheConcierge)
{
    StatePlace place;
    struct Case {
        Step from;
        bool ollamaReady;
        bool modelInstalled;
        Step to;
    };
    // Only both flags together lead from the concierge straight to the explainer; one alone goes
    // on to legal. From legal and ollamaInstall the next step follows even with both flags set.
    for (auto [from, ollamaReady, modelInstalled, to] : { Case { Step::concierge, true, true, Step::explainer },
             Case { Step::concierge, true, false, Step::legal }, Case { Step::concierge, false, true, Step::legal },
             Case { Step::legal, true, true, Step::ollamaInstall }, Case { Step::ollamaInstall, true, true, Step::modelPicker } }) {
        OnboardingState state(place.defaults, true);
        // The flags are still unset here, so the walk passes through every step. They are set only
        // after it has arrived, otherwise the concierge would jump past legal and the loop could
        // miss its step.
        while (state.step() != from)
            state.advance();
        state.setOllamaReady(ollamaReady);
        state.setModelInstalled(modelInstalled);
        state.advance();
        EXPECT_EQ(state.step(), to) << OnboardingState::name(from) << " " << ollamaReady << modelInstalled;
    }
    // With false as second argument the concierge is left out and the walk begins at legal.
    EXPECT_EQ(OnboardingState(place.defaults, false).step(), Step::legal);
}

TEST(OnboardingStateTest, ADelayedAdvanceActsOnlyOnTheStepItWasMeantFor)
{
    StatePlace place;
    OnboardingState state(place.defaults, true);
    state.advance();
    ASSERT_EQ(state.step(), Step::legal);
    // The argument is the step the caller believes to be current. The state has already moved on
    // to legal, so this call changes nothing, while the next one matches and moves.
    state.advance(Step::concierge);
    EXPECT_EQ(state.step(), Step::legal);
    state.advance(Step::legal);
    EXPECT_EQ(state.step(), Step::ollamaInstall);
}

TEST(OnboardingStateTest, SkippingCompletesFromAnyStep)
{
    StatePlace place;
    OnboardingState state(place.defaults, false);
    // Begins at legal, with the steps between still unvisited, and must store the same completion
    // flag as a full walk.
    state.skipToCompletion();
    EXPECT_EQ(state.step(), Step::complete);
    EXPECT_FALSE(OnboardingState::needsOnboarding(place.defaults));
}

// Both ends of the range and the first value beyond each: 0 and 10 are steps, 11 and -1 give an
// empty optional.
TEST(OnboardingStateTest, RawValuesOutsideTheStepsAreNoStep)
{
    EXPECT_EQ(OnboardingState::stepFromRaw(0), Step::concierge);
    EXPECT_EQ(OnboardingState::stepFromRaw(10), Step::complete);
    EXPECT_FALSE(OnboardingState::stepFromRaw(11));
    EXPECT_FALSE(OnboardingState::stepFromRaw(-1));
}

TEST(OnboardingTextTest, IntroCardsNameThisComputer)
{
    auto explainer = introCard(Step::explainer);
    ASSERT_TRUE(explainer);
    EXPECT_EQ(explainer->title, "A few things to know.");
    EXPECT_FALSE(explainer->subtitle);
    EXPECT_EQ(explainer->button, "Got it");
    auto workbench = introCard(Step::workbenchIntro);
    ASSERT_TRUE(workbench);
    EXPECT_EQ(workbench->beats[2].body,
        "Toggle it on to hand your prompts to a coding-agent program on your computer (such as Claude Code, once it is installed) that "
        "can edit files and build mods. Off keeps everything on the fast local model.");
    // Goes over all steps, so a card added later is checked as well; steps without a card are
    // passed over. The search minds letter case: "Mac" is found, "machine" is not.
    for (auto step : OnboardingState::kAllSteps) {
        auto card = introCard(step);
        if (!card)
            continue;
        for (const auto& beat : card->beats)
            EXPECT_EQ(beat.body.find("Mac"), std::string::npos) << beat.title;
    }
    EXPECT_FALSE(introCard(Step::legal));
}

TEST(OnboardingTextTest, StatusLinesShowSizesAndPercentages)
{
    // The unit changes at exactly 1024 * 1024 * 1024 bytes. One byte less is still shown in MB and
    // rounds up to 1024; 3,026,881,888 bytes are about 2.82 GB and show as 2.8.
    for (auto [bytes, shown] : std::vector<std::pair<std::int64_t, const char*>> {
             { 0, "0 MB" }, { 1'073'741'823, "1024 MB" }, { 1'073'741'824, "1.0 GB" }, { 3'026'881'888, "2.8 GB" } })
        EXPECT_EQ(formatBytesShort(bytes), shown) << bytes;
    // The fraction is about 0.4257 and shows as 42%, so the percentage is cut down, not rounded.
    EXPECT_EQ(downloadProgressLine(1'288'490'188.0 / 3'026'881'888.0, 1'288'490'188, 3'026'881'888), "42% · 1.2 GB / 2.8 GB");
    EXPECT_EQ(pullPercentLine(0.5, ""), "50% · fetching");
    // A fraction that is not a number has to show as 0%, since converting NaN to an integer is
    // undefined.
    EXPECT_EQ(pullPercentLine(std::numeric_limits<double>::quiet_NaN(), "pulling manifest"), "0% · pulling manifest");
    using Phase = SetupBrainDownloader::Phase;
    // While downloading, a total of zero means the size is not known yet, so the line says it is
    // still reaching the host even though 4096 bytes have arrived. The failed line leaves out the
    // reason and points to the concierge.
    for (auto [status, shown] : std::vector<std::pair<SetupBrainDownloader::Status, const char*>> {
             { { .phase = Phase::idle }, "Queued" },
             { { .phase = Phase::downloading, .bytesReceived = 1'288'490'188, .totalBytes = 3'026'881'888 }, "42% · 1.2 GB / 2.8 GB" },
             { { .phase = Phase::downloading, .bytesReceived = 4096 }, "Reaching qavo.ai…" },
             { { .phase = Phase::verifying, .bytesReceived = 10, .totalBytes = 10 }, "Verifying…" },
             { { .phase = Phase::done }, "Ready." },
             { { .phase = Phase::failed, .failure = "Network unreachable" }, "Failed — see concierge" } })
        EXPECT_EQ(ambientStatusText(status), shown) << shown;
    EXPECT_EQ(pullFailedText("disk full"), "Model download failed — disk full. Retry in the Models app.");
    EXPECT_EQ(legalTermsURL().substr(0, 8), "https://");
    EXPECT_TRUE(legalPrivacyURL().ends_with("/legal#privacy"));
}

} // namespace
} // namespace kiv::onboarding
