// The Exercise log on real files: the seeds and their figures, the unlock
// threshold, a logged set, the file read back and an unreadable file.

#include "KivBase/Files.h"
#include "KivExerciseCore/ExerciseModel.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kiv::exercise {
namespace {

// GoogleTest builds a new fixture for each test, so each one works in its own temporary folder and
// no log carries over.
class ExerciseModelTest : public ::testing::Test {
protected:
    // This only names the file. The model makes the folder on opening; tests that plant a log
    // first make it themselves.
    std::string path() const { return home.path() + "/KIV/Exercise/exercise.json"; }

    kiv::test::TempDir home;
};

TEST_F(ExerciseModelTest, TheSeedsGiveTheirCapacitiesAndUnlockTheFiveDomainAbilities)
{
    ExerciseModel model(path());
    ASSERT_EQ(model.drills().size(), 5u);
    EXPECT_EQ(model.drills().front().title, "Recall under pressure");
    EXPECT_EQ(model.selectedDrill()->title, "Recall under pressure");
    EXPECT_EQ(model.status(), "Ready");
    std::vector<std::int64_t> capacities;
    for (auto domain : kDomains)
        capacities.push_back(model.capacity(domain));
    EXPECT_EQ(capacities, (std::vector<std::int64_t> { 55, 62, 69, 70, 68 }));
    // The average is cut to a whole number: 324 / 5 = 64.8 gives 64.
    EXPECT_EQ(model.averageCapacity(), 64);
    // The recall seed stands at 55, exactly the threshold, so lowering its figures even slightly
    // would drop the first ability from this list.
    EXPECT_EQ(model.unlockedAbilities(), (std::vector<std::string> { "Longer recall window", "Faster route confidence", "Cleaner module drafts",
                                             "Sharper refusal boundaries", "Longer autonomous runs" }));
    EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/KIV/Exercise"));
    // Opening a model with no log makes the folder but keeps the seeds in memory.
    EXPECT_FALSE(base::fileExists(path()));
}

TEST_F(ExerciseModelTest, CapacityFollowsTheRuleAndTheRecallAbilityNeedsFiftyFive)
{
    struct Case {
        std::int64_t sessions, bestScore, load, capacity;
    };
    // The cases fit bestScore + load / 2 + 2 * sessions, held to 0 to 100. One session with 60 and
    // 20 gives 60 + 10 + 2 = 72; a load of 21 still adds only 10 because the division drops the
    // half.
    const Case cases[] { { 0, 45, 20, 55 }, { 0, 44, 20, 54 }, { 1, 60, 20, 72 }, { 0, 45, 21, 55 }, { 3, 500, 0, 100 }, { 0, -90, 10, 0 } };
    for (const auto& c : cases) {
        ExerciseDrill drill { .id = "D", .title = "t", .domain = ExerciseDomain::recall, .load = c.load, .reps = 1, .bestScore = c.bestScore, .sessions = c.sessions };
        EXPECT_EQ(drill.capacity(), c.capacity) << c.sessions << " " << c.bestScore << " " << c.load;
    }

    // A log whose recall drill stands at 54 does not unlock it; at 55 it does.
    for (std::int64_t best : { 44, 45 }) {
        // Each round starts without the previous round's folder, so the model sees only the log
        // written just below.
        std::filesystem::remove_all(home.path() + "/KIV");
        ExerciseStore store;
        // With a load of 20 and no sessions the capacity is best + 10: 54 for 44, just short, and
        // 55 for 45.
        store.drills.push_back({ .id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", .title = "Recall", .domain = ExerciseDomain::recall, .load = 20, .reps = 3, .bestScore = best });
        ASSERT_TRUE(base::createDirectories(home.path() + "/KIV/Exercise"));
        ASSERT_TRUE(base::writeFileAtomically(path(), *encodeExerciseLog(store)));
        ExerciseModel model(path());
        auto abilities = model.unlockedAbilities();
        // Counting, rather than searching, also shows that the ability is listed no more than
        // once.
        EXPECT_EQ(std::ranges::count(abilities, "Longer recall window"), best == 45 ? 1 : 0) << best;
    }
}

TEST_F(ExerciseModelTest, ALoggedSetMovesTheDrillOnAndIsReadBackNewestFirst)
{
    {
        // The inner scope ends this model before the file is opened again, so the second model can
        // know only what reached the disk.
        ExerciseModel model(path());
        model.select(model.drills().front().id);
        EXPECT_EQ(model.proposedScore, 60);
        // The blanks and the line break around the note are trimmed when the set is logged; the
        // checks below expect the bare text.
        model.note = "  felt sharp \n";
        model.trainSelected();
        // Out-of-range proposals are pulled in, not refused: a score of 150 is logged as 100 and a
        // load of 0 as 1.
        model.proposedScore = 150;
        model.proposedLoad = 0;
        model.trainSelected();
        const auto& drill = model.drills().front();
        EXPECT_EQ(drill.sessions, 2);
        EXPECT_EQ(drill.bestScore, 100);
        EXPECT_EQ(drill.load, 1);
        // The newest set comes first, so the front is the second one and the back is the first,
        // the one with the note.
        EXPECT_EQ(model.sessions().front().score, 100);
        EXPECT_EQ(model.sessions().back().note, "felt sharp");
        EXPECT_EQ(model.status(), "Trained Recall under pressure");

        model.progressiveOverload();
        // Six is five above the drill's stored load of 1. Raising the proposals logs no set, which
        // is why the reopened log still has two sessions.
        EXPECT_EQ(model.proposedLoad, 6);
        EXPECT_EQ(model.proposedReps, 4);
        EXPECT_EQ(model.status(), "Load increased");
    }
    ExerciseModel reopened(path());
    ASSERT_EQ(reopened.sessions().size(), 2u);
    EXPECT_EQ(reopened.drills().front().sessions, 2);
    EXPECT_EQ(reopened.sessions().back().note, "felt sharp");
    auto file = nlohmann::json::parse(*base::readFile(path()));
    EXPECT_TRUE(file["drills"][0].contains("lastTrainedAt"));
    // A drill never trained has no such key at all; a null value would make contains return true
    // and fail here.
    EXPECT_FALSE(file["drills"][1].contains("lastTrainedAt"));
}

TEST_F(ExerciseModelTest, AnUnreadableLogIsKeptAsideAndTheSeedsReturn)
{
    ASSERT_TRUE(base::createDirectories(home.path() + "/KIV/Exercise"));
    // The JSON is well formed, but "Juggling" is no known domain. That one value makes the whole
    // log unreadable, rather than just its drill being skipped.
    const std::string original = R"({"drills":[{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"x","domain":"Juggling","load":1,"reps":1,"bestScore":1,"sessions":0}],"sessions":[]})";
    ASSERT_TRUE(base::writeFileAtomically(path(), original));
    ExerciseModel model(path());
    EXPECT_EQ(model.drills().size(), 5u);
    ASSERT_TRUE(model.loadProblem());
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/KIV/Exercise"))
        if (entry.path().filename().string().starts_with("exercise.json.corrupt-")) {
            // The kept copy's name goes on after the prefix, so the folder is scanned for it.
            // Exactly one copy must exist, holding the original text unchanged.
            ++kept;
            EXPECT_EQ(base::readFile(entry.path().string()).value_or(""), original);
        }
    EXPECT_EQ(kept, 1);
}

} // namespace
} // namespace kiv::exercise
