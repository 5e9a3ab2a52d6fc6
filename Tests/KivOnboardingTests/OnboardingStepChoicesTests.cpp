// What the install and model picker steps derive from the installer's
// phase, the machine's memory and the names the server lists.

#include "KivOnboarding/ModelPickerChoices.h"
#include "KivOnboarding/OnboardingText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::onboarding {
namespace {

using Phase = OllamaInstaller::Phase;

// The fraction decides about the bar: empty means none, 1.0 a full one, and while downloading it
// is the installer's own progress.
TEST(InstallStepRowTest, EachPhaseHasItsLabelAndOnlyTheFilledOnesABar)
{
    // The failed case carries a detailed reason that must not turn up in the label, which stays
    // general.
    struct Case {
        OllamaInstaller::InstallState state;
        std::string label;
        std::optional<double> fraction;
    };
    const std::vector<Case> cases {
        { { .phase = Phase::checking }, "Checking your system…", std::nullopt },
        { { .phase = Phase::alreadyInstalled }, "Local AI is ready.", 1.0 },
        { { .phase = Phase::downloading, .progress = 0.25 }, "Downloading the engine…", 0.25 },
        { { .phase = Phase::unzipping }, "Unpacking…", std::nullopt },
        { { .phase = Phase::launching }, "Starting it up…", std::nullopt },
        { { .phase = Phase::waitingForDaemon }, "Almost there…", std::nullopt },
        { { .phase = Phase::ready }, "Local AI is ready.", 1.0 },
        { { .phase = Phase::failed, .failure = "Unzip failed: tar exit 2" }, "Something went wrong.", std::nullopt },
    };
    for (const auto& each : cases) {
        auto row = installStepRow(each.state);
        EXPECT_EQ(row.label, each.label);
        // Compares the optionals themselves, so an empty one equals only an empty one: a bar
        // standing at 0.0 where none is expected would fail.
        EXPECT_EQ(row.fraction, each.fraction) << each.label;
    }
}

TEST(ModelPickerChoicesTest, TheOffersFollowTheMemoryAndTheLabelTheChoice)
{
    // Keeps the ids in the order they are offered, so the comparisons below check the order as
    // well as the selection.
    auto ids = [](int ram) {
        std::vector<std::string> found;
        for (const auto& option : ModelPickerChoices::downloadOptions(ram))
            found.emplace_back(option.id);
        return found;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(64).size(), 7u);
    EXPECT_EQ(ids(32).size(), 7u);
    // Each limit includes its own value: 32 GB offers all seven, 31 two fewer. At 16 GB the 24b
    // model is gone, at 8 GB the 14b ones as well, and at 7 GB nothing is left.
    EXPECT_EQ(ids(31), (Ids { "mistral-small:24b", "qwen2.5:14b", "deepseek-r1:14b", "qwen2.5:7b", "qwen2.5:3b" }));
    EXPECT_EQ(ids(16), (Ids { "qwen2.5:14b", "deepseek-r1:14b", "qwen2.5:7b", "qwen2.5:3b" }));
    EXPECT_EQ(ids(8), (Ids { "qwen2.5:7b", "qwen2.5:3b" }));
    EXPECT_TRUE(ids(7).empty());
    EXPECT_EQ(ModelPickerChoices::allDownloadOptions()[3].description, "Tools work cleanly, fits 16 GB of memory comfortably.");

    auto sixteen = ModelPickerChoices::downloadOptions(16);
    // With no model installed, the label names the chosen offer by its display title, not its id.
    EXPECT_EQ(ModelPickerChoices::footerLabel({}, sixteen, "deepseek-r1:14b"), "Install DeepSeek R1 (14B) & continue");
    // The id is looked up among the offers for 16 GB, which do not hold it. The name stays empty,
    // hence the two spaces in a row.
    EXPECT_EQ(ModelPickerChoices::footerLabel({}, sixteen, "qwen2.5:32b"), "Install  & continue") << "a choice that is not offered names nothing";
    // One installed model is enough to change the label, even if the choice is another model that
    // is not installed.
    EXPECT_EQ(ModelPickerChoices::footerLabel({ "qwen2.5:7b" }, sixteen, "qwen2.5:14b"), "Continue");
}

TEST(ModelPickerChoicesTest, InstalledChatModelsAreSortedWithoutEmbeddingsAndServerTextsAreCut)
{
    using Names = std::vector<std::string>;
    // Sorted by character code: capitals come before small letters, so "Mxbai" precedes
    // "llama3.2", and digits before letters, so "7b" precedes "latest".
    EXPECT_EQ(ModelPickerChoices::alreadyInstalled({ "qwen2.5:latest", "nomic-embed-text", "qwen2.5:7b", "Mxbai-Embed-large", "llama3.2:3b" }),
        (Names { "Mxbai-Embed-large", "llama3.2:3b", "qwen2.5:7b", "qwen2.5:latest" }))
        << "only \"embed\" in that letter case leaves a name out";
    EXPECT_TRUE(ModelPickerChoices::alreadyInstalled({ "nomic-embed-text:latest" }).empty());
    // A name is cut to 200 characters. This one has 300 plain letters before the accented one, so
    // the cut falls among the plain letters.
    EXPECT_EQ(ModelPickerChoices::alreadyInstalled({ std::string(300, 'q') + "é" })[0], std::string(200, 'q'));

    EXPECT_EQ(ModelPickerChoices::pullStatusText("pulling manifest"), "Pulling Manifest");
    // Each word gets a capital and the rest of it becomes lower case, so "VERIFYING" turns into
    // "Verifying".
    EXPECT_EQ(ModelPickerChoices::pullStatusText("VERIFYING sha256 digest"), "Verifying Sha256 Digest");
    EXPECT_EQ(ModelPickerChoices::pullStatusText(""), "Downloading…");
    // Status texts have a shorter limit than names: 150 characters are cut to 120.
    EXPECT_EQ(ModelPickerChoices::pullStatusText(std::string(150, 'x')).size(), 120u);
}

} // namespace
} // namespace kiv::onboarding
