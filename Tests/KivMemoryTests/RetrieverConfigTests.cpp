/*
 * Checks that retrieval knobs are loaded from a JSON file, validated, promoted and reset, with the
 * file as the only link between one config object and the next. The fixture builds a fresh object
 * on each call over the same path, which stands in for a restart. A hand-set clock makes the
 * promotion time predictable, and bad or unwritable files must leave the values in force
 * untouched.
 */
#include "KivBase/Files.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace kiv::memory {
namespace {

class RetrieverConfigTest : public ::testing::Test {
protected:
    MemoryRetrieverConfig config() { return MemoryRetrieverConfig({ path, clock.function() }); }
    // Dereferences the read result unchecked, so call it only after a successful write.
    nlohmann::json written() { return nlohmann::json::parse(*base::readFile(path)); }

    // Declared before path, whose initializer uses it; members are initialized in order of
    // declaration.
    kiv::test::TempDir folder;
    std::string path { MemoryRetrieverConfig::pathIn(folder.file("Kiv")) };
    test::ManualClock clock { "2025-06-01T12:00:00Z" };
};

TEST_F(RetrieverConfigTest, WithoutAFileTheDefaultsHold)
{
    auto settings = config();
    EXPECT_EQ(settings.current(), (MemoryRetrieverKnobs { 60, 1, 1, 3 }));
    EXPECT_FALSE(settings.provenance().manifest);
    EXPECT_FALSE(settings.provenance().at);
    // Reading the settings must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RetrieverConfigTest, KnobsAreCheckedAgainstTheirRanges)
{
    struct Case {
        MemoryRetrieverKnobs knobs;
        bool accepted;
    };
    // The two accepted rows sit on the limits: 10 to 200 for rrfK, 0 to 4 for both weights and 1
    // to 10 for the multiplier, ends included. The refused rows step just outside. NaN needs its
    // own case, because every ordered comparison with it is false and a plain "too low or too
    // high" test would let it through.
    const std::vector<Case> cases {
        { { 10, 0, 4, 1 }, true },
        { { 200, 4, 0, 10 }, true },
        { { 9.5, 1, 1, 3 }, false },
        { { 60, 4.5, 1, 3 }, false },
        { { 60, 1, -0.1, 3 }, false },
        { { 60, 1, 1, 0 }, false },
        { { 60, 1, 1, 11 }, false },
        { { std::nan(""), 1, 1, 3 }, false },
    };
    for (const auto& c : cases) {
        auto settings = config();
        // Accepted cases write to the shared path, so a later object does not start from the
        // defaults. The check therefore compares with the value held just before the promotion.
        auto before = settings.current();
        auto promoted = settings.promote(c.knobs, "receipt.json");
        EXPECT_EQ(promoted.has_value(), c.accepted) << c.knobs.rrfK << " " << c.knobs.vectorWeight << " " << c.knobs.fetchMultiplier;
        if (!promoted) {
            EXPECT_EQ(promoted.error().message, "knobs out of range");
            EXPECT_EQ(settings.current(), before) << "a refused promotion changes nothing";
        }
    }
}

TEST_F(RetrieverConfigTest, PromotedKnobsAndTheirProvenanceSurviveARestart)
{
    // The two weights differ so that swapping them in the file would show.
    MemoryRetrieverKnobs knobs { 42.5, 1.5, 0.5, 4 };
    {
        // The scope ends this object, so the one created below can only get its values from the
        // file.
        auto settings = config();
        ASSERT_TRUE(settings.promote(knobs, "/receipts/run-7/manifest.json"));
    }
    EXPECT_EQ(written(),
        (nlohmann::json { { "knobs", { { "fetchMultiplier", 4 }, { "keywordWeight", 0.5 }, { "rrfK", 42.5 }, { "vectorWeight", 1.5 } } },
            { "promotedAt", "2025-06-01T12:00:00Z" }, { "promotedFromManifest", "/receipts/run-7/manifest.json" } }));
    auto restarted = config();
    EXPECT_EQ(restarted.current(), knobs);
    EXPECT_EQ(restarted.provenance().manifest, "/receipts/run-7/manifest.json");
    EXPECT_EQ(restarted.provenance().at, test::at("2025-06-01T12:00:00Z"));

    ASSERT_TRUE(restarted.resetToDefaults());
    // Comparing the whole object also proves that the promotion time and the manifest are gone
    // after a reset.
    EXPECT_EQ(written(), (nlohmann::json { { "knobs", { { "fetchMultiplier", 3 }, { "keywordWeight", 1.0 }, { "rrfK", 60.0 }, { "vectorWeight", 1.0 } } } }));
    EXPECT_FALSE(config().provenance().manifest);
}

TEST_F(RetrieverConfigTest, ABadFileLeavesTheDefaults)
{
    std::filesystem::create_directories(folder.file("Kiv"));
    // In order: rrfK above its limit, a missing multiplier, a fractional multiplier, and text that
    // is not JSON. One bad knob rejects the whole file, including valid knobs and the manifest.
    const std::vector<std::string> files {
        R"({"knobs":{"rrfK":500,"vectorWeight":1,"keywordWeight":1,"fetchMultiplier":3},"promotedFromManifest":"m"})",
        R"({"knobs":{"rrfK":50,"vectorWeight":1,"keywordWeight":1},"promotedFromManifest":"m"})",
        R"({"knobs":{"rrfK":50,"vectorWeight":1,"keywordWeight":1,"fetchMultiplier":2.5}})",
        "not json",
    };
    for (const auto& file : files) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the config reads it.
        std::ofstream(path) << file;
        auto settings = config();
        EXPECT_EQ(settings.current(), MemoryRetrieverKnobs::defaults()) << file;
        EXPECT_FALSE(settings.provenance().manifest) << file;
    }
}

TEST_F(RetrieverConfigTest, PromotingFirstOverwritesTheFileUnread)
{
    std::filesystem::create_directories(folder.file("Kiv"));
    std::ofstream(path) << R"({"knobs":{"rrfK":20,"vectorWeight":2,"keywordWeight":2,"fetchMultiplier":5},"promotedFromManifest":"old"})";
    auto settings = config();
    // Promoting before any read must not carry over the old manifest: without a new one the key is
    // absent, not null or "old".
    ASSERT_TRUE(settings.promote({ 30, 1, 1, 2 }, std::nullopt));
    EXPECT_EQ(settings.current(), (MemoryRetrieverKnobs { 30, 1, 1, 2 }));
    EXPECT_FALSE(written().contains("promotedFromManifest"));
    EXPECT_EQ(written()["promotedAt"], "2025-06-01T12:00:00Z");
}

TEST_F(RetrieverConfigTest, AFailedWriteIsReportedAndTheKnobsInForceStay)
{
    // A regular file takes the folder's name, so the settings file cannot be created beneath it
    // and the write has to fail.
    std::ofstream(folder.file("Kiv")) << "a file where the folder should be";
    auto settings = config();
    EXPECT_FALSE(settings.promote({ 30, 1, 1, 2 }, "m"));
    EXPECT_EQ(settings.current(), MemoryRetrieverKnobs::defaults());
    EXPECT_EQ(settings.provenance().manifest, std::nullopt);
}

} // namespace
} // namespace kiv::memory
