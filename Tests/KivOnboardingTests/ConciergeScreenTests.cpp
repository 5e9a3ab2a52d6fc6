/*
 * Checks how the setup screen follows from its input: the stage of the agent, the phase of the
 * download and the offer made to the user together decide title, subtitle, content and footer.
 * started() and offering() build such inputs for a run under way and for one not yet begun, and
 * tables of cases go through them row by row. The remaining tests cover the choice of the offer,
 * the step rows, the trimming of questions and answers, and the way out of the concierge through
 * OnboardingState.
 */
#include "KivOnboarding/ConciergeScreen.h"
#include "KivOnboarding/OnboardingState.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv::onboarding {
namespace {

using Stage = SetupConciergeAgent::Stage;
using RowState = ConciergeStepRow::State;
using DownloadPhase = SetupBrainDownloader::Phase;

// One input and the four answers expected for it. The name is printed with a failed check, since
// the table is walked in a loop.
struct ScreenCase {
    const char* name;
    ConciergeScreenInput input;
    const char* title;
    const char* subtitle;
    ConciergeContent content;
    ConciergeFooter footer;
};

// A run that has begun under the one-tap offer. The defaults stand for a download still going on
// and a model not yet installed, so a case names only what differs.
ConciergeScreenInput started(Stage stage, DownloadPhase download = DownloadPhase::downloading, bool installed = false)
{
    return { .agent = { .stage = stage }, .hasStarted = true, .brainAlreadyInstalled = installed, .download = download, .offer = ConciergeOffer::oneTap };
}

// A run that has not begun, with the download already failed, so each case built here also checks
// that the failure stays hidden until the start. nullopt means the computer has not been looked at
// yet.
ConciergeScreenInput offering(std::optional<ConciergeOffer> offer)
{
    return { .download = DownloadPhase::failed, .offer = offer };
}

// The order of precedence is: before the start, the pitch is shown and the offer picks the footer.
// After it, a failed download of a model not yet installed takes over the screen under the one-tap
// offer. Otherwise the stage of the run decides, and only a failed stage gets a button, to retry
// the setup.
TEST(ConciergeScreenTest, TitlesSubtitlesContentAndFooterFollowTheRunAndTheDownload)
{
    const std::vector<ScreenCase> cases {
        { "not started, download failed", offering(ConciergeOffer::oneTap), "Let's get you set up.",
            "One click. We'll install everything Kiv needs to run on your computer.", ConciergeContent::pitch, ConciergeFooter::start },
        // Nothing is offered before the machine was looked at, and only what can succeed after.
        { "not looked at yet", offering(std::nullopt), "Let's get you set up.", "Looking at what this computer has…", ConciergeContent::pitch,
            ConciergeFooter::spacer },
        { "setup model unverifiable, Ollama here", offering(ConciergeOffer::withOllama), "Let's get you set up.",
            "Kiv runs its models on Ollama, which is on this computer. One click picks a model that fits and makes it active.",
            ConciergeContent::pitch, ConciergeFooter::start },
        { "no Ollama", offering(ConciergeOffer::installOllama), "Let's get you set up.",
            "Ollama is not on this computer yet: install it, start it, then look again.",
            ConciergeContent::pitch, ConciergeFooter::installOllama },
        { "idle", started(Stage::idle), "Getting your computer ready…", "Sit back — this takes a few minutes the first time.",
            ConciergeContent::progress, ConciergeFooter::spacer },
        { "installing", started(Stage::installingOllama), "Installing the local engine…", "Sit back — this takes a few minutes the first time.",
            ConciergeContent::progress, ConciergeFooter::spacer },
        { "pulling", started(Stage::pullingModel), "Downloading your model…", "Sit back — this takes a few minutes the first time.",
            ConciergeContent::progress, ConciergeFooter::spacer },
        { "activating", started(Stage::activatingModel), "Almost there…", "Sit back — this takes a few minutes the first time.",
            ConciergeContent::progress, ConciergeFooter::spacer },
        { "complete", started(Stage::complete), "Setup complete.", "Vello is ready. Continuing…", ConciergeContent::progress, ConciergeFooter::spacer },
        { "failed", started(Stage::failed), "Something went wrong.", "You can try again or configure manually.", ConciergeContent::progress,
            ConciergeFooter::retrySetup },
        // The download's failure wins over whatever the run says.
        { "download failed, run failed", started(Stage::failed, DownloadPhase::failed), "Bringing Vello online…",
            "Vello's brain only downloads once. After this it stays on your computer across every update.", ConciergeContent::brainDownload,
            ConciergeFooter::retryDownload },
        { "download failed, run complete", started(Stage::complete, DownloadPhase::failed), "Bringing Vello online…",
            "Vello's brain only downloads once. After this it stays on your computer across every update.", ConciergeContent::brainDownload,
            ConciergeFooter::retryDownload },
        // Once the model is known to be there, a failed download never shows.
        { "installed, download failed", started(Stage::pullingModel, DownloadPhase::failed, true), "Downloading your model…",
            "Sit back — this takes a few minutes the first time.", ConciergeContent::progress, ConciergeFooter::spacer },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conciergeTitle(c.input), c.title) << c.name;
        EXPECT_EQ(conciergeSubtitle(c.input), c.subtitle) << c.name;
        EXPECT_EQ(conciergeContent(c.input), c.content) << c.name;
        EXPECT_EQ(conciergeFooter(c.input), c.footer) << c.name;
    }
    // Without the one-tap setup a failed download of the setup model is never shown: none was offered.
    auto withOllama = started(Stage::failed, DownloadPhase::failed);
    // The same input as "download failed, run failed" above with only the offer changed, which
    // turns brainDownload into progress and retryDownload into retrySetup.
    withOllama.offer = ConciergeOffer::withOllama;
    EXPECT_EQ(conciergeContent(withOllama), ConciergeContent::progress);
    EXPECT_EQ(conciergeFooter(withOllama), ConciergeFooter::retrySetup);
    EXPECT_EQ(conciergeStartLabel(withOllama), "Set up with Ollama");
    EXPECT_EQ(conciergeStartLabel(started(Stage::idle)), "Set me up");

    // The search is for a case-sensitive piece of text and not a whole word, so "Machine" in a
    // body would fail this check as well.
    for (auto offer : { ConciergeOffer::oneTap, ConciergeOffer::withOllama, ConciergeOffer::installOllama })
        for (const auto& row : conciergePitch(offer)) {
            EXPECT_EQ(row.body.find("Mac"), std::string::npos) << row.title;
            EXPECT_EQ(row.title.find("Vee"), std::string::npos) << row.title;
        }
    // The rows are picked by index, so the order of the pitch is part of what is checked.
    EXPECT_EQ(conciergePitch(ConciergeOffer::oneTap)[1].body, "We'll pick the best model for your computer and download it.");
    EXPECT_EQ(conciergePitch(ConciergeOffer::oneTap)[2].title, "Hand off to Vello");
}

// Two questions decide. Ollama must either answer or be installable, or the offer is to install it
// by hand, whatever is known about the model. If it passes, a verifiable setup model gives oneTap
// and an unverifiable one gives withOllama.
TEST(ConciergeScreenTest, TheOfferIsWhatCanSucceedHere)
{
    struct Case {
        ConciergeAvailability availability;
        ConciergeOffer offer;
    };
    const std::vector<Case> cases {
        { { .setupModelVerifiable = true, .ollamaAnswers = true, .ollamaInstallable = false }, ConciergeOffer::oneTap },
        { { .setupModelVerifiable = true, .ollamaAnswers = false, .ollamaInstallable = true }, ConciergeOffer::oneTap },
        { { .setupModelVerifiable = false, .ollamaAnswers = true, .ollamaInstallable = false }, ConciergeOffer::withOllama },
        { { .setupModelVerifiable = false, .ollamaAnswers = false, .ollamaInstallable = true }, ConciergeOffer::withOllama },
        { { .setupModelVerifiable = true, .ollamaAnswers = false, .ollamaInstallable = false }, ConciergeOffer::installOllama },
        { { .setupModelVerifiable = false, .ollamaAnswers = false, .ollamaInstallable = false }, ConciergeOffer::installOllama },
    };
    for (const auto& c : cases)
        EXPECT_EQ(conciergeOffer(c.availability), c.offer) << c.availability.setupModelVerifiable << c.availability.ollamaAnswers;
}

struct RowsCase {
    const char* name;
    SetupConciergeAgent::State agent;
    // One state for each row on the screen, from top to bottom.
    std::vector<RowState> states;
    // The active row's fraction and detail.
    std::optional<double> fraction;
    // Both stay empty in cases where no row is active, as after completion or a failure.
    std::optional<std::string> detail;
};

TEST(ConciergeScreenTest, StepRowsShowWhereTheRunStandsAndAFailureKeepsTheStepsDoneBeforeIt)
{
    // The stage sets the active row, with the rows above it done and those below pending:
    // pullingModel makes the third row active after two done ones. While pulling, the detail is
    // the model, " · " and the agent's detail, so an empty detail leaves the separator at the end.
    // Activating shows no fraction even with percent at 1.0. After a failure the stage no longer
    // says where the run stood, so the agent's detail does: "Installing Ollama" leaves one row
    // done, "Pulling model" two.
    const std::vector<RowsCase> cases {
        { "idle", { .stage = Stage::idle }, { RowState::active, RowState::pending, RowState::pending, RowState::pending }, std::nullopt, std::nullopt },
        { "installing", { .stage = Stage::installingOllama, .detail = "Downloading Ollama…", .percent = 0.25 },
            { RowState::done, RowState::active, RowState::pending, RowState::pending }, 0.25, "Downloading Ollama…" },
        { "installing, unknown share", { .stage = Stage::installingOllama, .detail = "Unpacking…" },
            { RowState::done, RowState::active, RowState::pending, RowState::pending }, std::nullopt, "Unpacking…" },
        { "pulling, empty detail", { .stage = Stage::pullingModel, .model = "qwen2.5:14b", .percent = 0.5 },
            { RowState::done, RowState::done, RowState::active, RowState::pending }, 0.5, "qwen2.5:14b · " },
        { "activating", { .stage = Stage::activatingModel, .model = "qwen2.5:14b", .percent = 1.0 },
            { RowState::done, RowState::done, RowState::done, RowState::active }, std::nullopt, "qwen2.5:14b" },
        { "complete", { .stage = Stage::complete }, { RowState::done, RowState::done, RowState::done, RowState::done }, std::nullopt, std::nullopt },
        { "failed installing", { .stage = Stage::failed, .detail = "Installing Ollama", .message = "no" },
            { RowState::done, RowState::pending, RowState::pending, RowState::pending }, std::nullopt, std::nullopt },
        { "failed pulling", { .stage = Stage::failed, .detail = "Pulling model", .message = "Couldn't pull mistral-small:24b: not found" },
            { RowState::done, RowState::done, RowState::pending, RowState::pending }, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        auto rows = conciergeStepRows(c.agent);
        EXPECT_EQ(rows[2].label, "Downloading your daily-driver model");
        // Indexes the expected states by the rows returned, so each case must list as many states
        // as there are rows.
        for (std::size_t index = 0; index < rows.size(); ++index) {
            EXPECT_EQ(rows[index].state, c.states[index]) << c.name << " row " << index;
            // A row that is not active must carry no detail, or text from an earlier step would
            // linger on the screen; its fraction is not looked at.
            if (rows[index].state != RowState::active) {
                EXPECT_FALSE(rows[index].detail) << c.name << " row " << index;
                continue;
            }
            EXPECT_EQ(rows[index].fraction, c.fraction) << c.name;
            EXPECT_EQ(rows[index].detail, c.detail) << c.name;
        }
    }
    EXPECT_EQ(conciergeFailureHeadline({ .stage = Stage::failed, .detail = "Installing Ollama" }), "Installing Ollama failed.");
    // The detail alone makes no headline: a run still pulling yields an empty string.
    EXPECT_EQ(conciergeFailureHeadline({ .stage = Stage::pullingModel, .detail = "Pulling model" }), "");
}

TEST(ConciergeScreenTest, QuestionsAndAnswersAreTrimmedAndCut)
{
    // Nothing but white space becomes an empty question.
    EXPECT_EQ(brainQuestion(" \n\t  \n"), "");
    EXPECT_EQ(brainQuestion("  What is Ollama?\n"), "What is Ollama?");
    std::string longQuestion;
    // "é" takes two bytes in UTF-8, so 2100 of them are 4200 bytes. A cut that counted bytes would
    // leave about half the characters expected below.
    for (int index = 0; index < 2100; ++index)
        longQuestion += "é";
    EXPECT_EQ(text::characterCount(brainQuestion(longQuestion)), kMaxBrainQuestionCharacters);

    EXPECT_EQ(brainAnswer(std::nullopt), "Hmm — try again in a moment.");
    // An empty answer is treated like a missing one and gets the same stand-by sentence.
    EXPECT_EQ(brainAnswer(std::string()), "Hmm — try again in a moment.");
    // Markup in an answer is kept as plain text, neither removed nor escaped here.
    EXPECT_EQ(brainAnswer("<b>Hi</b>"), "<b>Hi</b>");
    auto cut = brainAnswer(std::string(5000, 'a'));
    // The ellipsis counts towards the limit, so one more letter gives way to it and the cut text
    // is exactly as long as allowed.
    EXPECT_EQ(text::characterCount(cut), kMaxBrainAnswerCharacters);
    EXPECT_TRUE(cut.ends_with("a…"));
    // 4000 characters come back unchanged, without an ellipsis.
    EXPECT_EQ(brainAnswer(std::string(4000, 'a')), std::string(4000, 'a'));

    EXPECT_EQ(architectureName("x86_64"), "x86-64");
    EXPECT_EQ(architectureName("aarch64"), "ARM64");
    // A name with no entry of its own is passed through as it is.
    EXPECT_EQ(architectureName("riscv64"), "riscv64");
}

TEST(ConciergeScreenTest, LeavingTheConciergeTakesTheManualRoadWhateverTheFlags)
{
    // Declared first and so destroyed last: the directory with the settings file is still there
    // while settings and state are in use.
    kiv::test::TempDir home;
    defaults::UserDefaults settings(home.file("defaults.json"));
    OnboardingState state(settings, true);
    // Both flags say that the model is ready to run, and leaving must still lead to the legal step
    // instead of skipping ahead.
    state.setOllamaReady(true);
    state.setModelInstalled(true);
    state.leaveConcierge();
    EXPECT_EQ(state.step(), OnboardingState::Step::legal);
    // The second call starts from the legal step, where it must change nothing; a repeated click
    // cannot push the user a step further.
    state.leaveConcierge();
    EXPECT_EQ(state.step(), OnboardingState::Step::legal) << "only the concierge is left this way";
}

} // namespace
} // namespace kiv::onboarding
