/*
 * Exercises voiceprint enrollment, matching, removal and reopening against a real database in a
 * temporary folder. The fixture's manager works in an identity subfolder, while rowCount looks at
 * the same voiceprints.db through a connection of its own. The vectors have two to four
 * dimensions, so the expected averages and cosines can be worked out by hand. Calls that can fail
 * return a value or an error, and the tests check which before reading through it.
 */
#include "KivMemory/Speaker/SpeakerIDManager.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::memory {
namespace {

struct SpeakerIDTest : testing::Test {
    kiv::test::TempDir dir;
    // The path is built from dir, so dir has to be declared first.
    SpeakerIDManager manager { dir.path() + "/identity" };

    int64_t rowCount()
    {
        auto db = sqlite::Database::open(dir.path() + "/identity/voiceprints.db");
        auto statement = (*db)->prepare("SELECT COUNT(*) FROM voiceprints");
        // -1 can never be a real count, so a failed query shows up as a failed comparison.
        if (!statement || !statement->step())
            return -1;
        return statement->columnInt64(0);
    }
};

TEST_F(SpeakerIDTest, EnrollmentRefusesTooFewOrMismatchedSamplesAndStoresNothing)
{
    struct Case {
        std::vector<std::vector<float>> samples;
        std::string expected;
    };
    // The third case has enough samples, but one has five dimensions instead of four. The fourth
    // hides an empty vector between valid ones. An empty list is reported as invalidEmbedding, not
    // as a count of 0.
    const Case cases[] = {
        { { { 1, 0 }, { 1, 0 } }, "insufficientSamples(required: 3, provided: 2)" },
        { {}, "invalidEmbedding" },
        { { { 1, 0, 0, 0 }, { 1, 0, 0, 0 }, { 1, 0, 0, 0, 0 } }, "invalidEmbedding" },
        { { { 1, 0 }, {}, { 1, 0 } }, "invalidEmbedding" },
    };
    for (const auto& c : cases) {
        auto enrolled = manager.enrollSpeaker("ana", c.samples);
        ASSERT_FALSE(enrolled);
        EXPECT_EQ(enrolled.error().description(), c.expected);
    }
    EXPECT_EQ(manager.enrollSpeaker("ana", { { 1, 0 }, { 1, 0 } }).error(), SpeakerIDError::insufficientSamples(3, 2));
    EXPECT_TRUE(manager.listSpeakers()->empty());
}

TEST_F(SpeakerIDTest, ThreeSamplesGiveOneUnitLengthVoiceprintThatSurvivesReopening)
{
    // The samples average to (2, 2, 0, 0), which has length 2.828, so each non-zero component
    // becomes 2 / 2.828 = 0.7071.
    auto enrolled = manager.enrollSpeaker("ana", { { 3, 0, 0, 0 }, { 0, 3, 0, 0 }, { 3, 3, 0, 0 } });
    ASSERT_TRUE(enrolled) << enrolled.error().description();
    EXPECT_EQ(enrolled->sampleCount, 3);
    EXPECT_NEAR(enrolled->embedding[0], 0.70710677f, 1e-6);
    EXPECT_NEAR(enrolled->embedding[1], 0.70710677f, 1e-6);

    SpeakerIDManager reopened(dir.path() + "/identity");
    auto listed = reopened.listSpeakers();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, enrolled->id);
    EXPECT_EQ(listed->front().sampleCount, 3);
    EXPECT_EQ(listed->front().embedding, enrolled->embedding);
    EXPECT_EQ(rowCount(), 1);
    // Four dimensions at four bytes each.
    EXPECT_EQ(encodeVoiceprint(listed->front().embedding).size(), 16u);

    ASSERT_TRUE(reopened.removeSpeaker(enrolled->id));
    EXPECT_TRUE(reopened.listSpeakers()->empty());
    // Removing an id that is already gone still counts as success.
    EXPECT_TRUE(reopened.removeSpeaker(enrolled->id));
}

TEST_F(SpeakerIDTest, IdentifyAndVerifyUseInclusiveThresholds)
{
    ASSERT_TRUE(manager.enrollSpeaker("ana", { { 1, 0 }, { 1, 0 }, { 1, 0 } }));
    ASSERT_TRUE(manager.enrollSpeaker("bo", { { 0, 1 }, { 0, 1 }, { 0, 1 } }));
    // A second enrollment under the same label adds a voiceprint and does not replace the first.
    ASSERT_TRUE(manager.enrollSpeaker("ana", { { 0, -1 }, { 0, -1 }, { 0, -1 } }));

    // The cosine with bo is 0.9 / 0.922 = 0.98, against 0.22 and -0.98 for ana's two voiceprints.
    auto match = manager.identifySpeaker({ 0.2f, 0.9f });
    ASSERT_TRUE(match);
    EXPECT_EQ(match->label, "bo");
    EXPECT_FALSE(manager.identifySpeaker({ 1, 1, 1 }));
    EXPECT_FALSE(manager.identifySpeaker({}));
    // Either of ana's voiceprints may match.
    EXPECT_TRUE(manager.verifySpeaker({ 0, -1 }, "ana"));
    EXPECT_TRUE(manager.verifySpeaker({ 1, 0 }, "ana"));
    // Against ana's voiceprints this scores 0 and -1, so the better one is still too low.
    EXPECT_FALSE(manager.verifySpeaker({ 0, 1 }, "ana"));
    EXPECT_FALSE(manager.verifySpeaker({ 1, 0 }, "nobody"));

    EXPECT_FLOAT_EQ(cosineSimilarity({ 1, 0 }, { 1, 0, 0 }), 0);
    EXPECT_FLOAT_EQ(cosineSimilarity({ 0, 0 }, { 1, 0 }), 0);
    SpeakerVerifier verifier(manager.store());
    // Every stored voiceprint has two dimensions, so each scores 0 here. With a threshold of 0
    // that still matches, because the comparison includes equality.
    auto loose = verifier.identify({ 1, 1, 1 }, 0);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->confidence, 0);
}

TEST_F(SpeakerIDTest, ZeroAverageIsStoredAsItIs)
{
    // The samples cancel out to (0, 0). There is no length to divide by, so the zeros are kept
    // rather than turned into NaN.
    auto enrolled = manager.enrollSpeaker("zero", { { 1, -1 }, { -1, 1 }, { 0, 0 } });
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(enrolled->embedding, (std::vector<float> { 0, 0 }));
    EXPECT_FALSE(manager.identifySpeaker({ 1, 0 }));
}

TEST_F(SpeakerIDTest, AnUnopenableFileIsADatabaseErrorNamingTheCause)
{
    kiv::test::TempDir other;
    // A directory where the database file belongs makes the open fail.
    std::filesystem::create_directories(other.path() + "/voiceprints.db");
    VoiceprintStore store(other.path());
    auto listed = store.listAll();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, SpeakerIDError::Kind::databaseError);
    EXPECT_TRUE(listed.error().message.starts_with("Failed to open voiceprint DB: ")) << listed.error().message;
}

} // namespace
} // namespace kiv::memory
