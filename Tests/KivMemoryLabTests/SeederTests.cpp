// The seeders over a real memory index: which memories each sampling takes,
// the fixture and corpus files they write and where, the local model's
// questions cleaned and bounded, and every way a run ends without a file.

#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/SandboxFixtures.h"
#include "KivMemoryLab/Seeders.h"
#include "KivBase/Files.h"
#include "KivMemory/Upkeep/MemoryHealthMonitor.h"
#include "LabTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sys/stat.h>

namespace kiv::memorylab {
namespace {

using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;

// Seeds fixture sets and question corpora from a live memory index, then loads the written files
// back and compares them with what was stored. The tests store these facts through remember(),
// which notes their ids in the same order, so ids[i] belongs to facts[i]. Corpus runs also talk to
// a scripted HTTP server that stands in for the model and picks its answer by a word in the fact.
// Changing the wording or order here therefore breaks the scripted replies and the expected ids.
// Failing runs are checked for their error code and for folders that must not appear.
const std::vector<std::string> facts {
    "My dentist is Doctor Alvarez on Harbour Street",
    "The bakery on the corner sells rye bread on Saturdays",
    "Our cat Miso sleeps on the radiator every winter",
};

// Keeps only the permission bits, so the file type does not disturb the comparison. If stat fails,
// the test is marked failed and the zeroed struct yields 0.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// GoogleTest builds a new object for each test, so each one starts with its own live memory and an
// empty id list.
struct SeederTest : testing::Test {
    test::LiveMemory live;
    std::vector<std::int64_t> ids;

    // Called by the tests themselves rather than during setup, because the empty-index test needs
    // a memory without facts. Call it once per test, or ids no longer lines up with facts.
    void remember()
    {
        for (const auto& fact : facts)
            ids.push_back(live.remember(fact));
    }

    // Keeps the order of the file, so a test can check the order of the sample as well as its
    // content.
    std::vector<std::int64_t> idsIn(const SandboxFixtureSet& set)
    {
        std::vector<std::int64_t> found;
        for (const auto& fixture : set.fixtures)
            found.push_back(fixture.id);
        return found;
    }

    SeedResult<FixtureSeeder::Result> seedFixtures(FixtureSeeder::Options options)
    {
        return FixtureSeeder::seed(live.lab(), live.layout, options);
    }
};

TEST_F(SeederTest, FixturesFreezeTheSampledMemoriesWithTheirStoredVectors)
{
    remember();
    auto newest = seedFixtures({ .count = 2, .name = "snap", .version = "v1", .samplingStrategy = SamplingStrategy::newest });
    ASSERT_TRUE(newest) << newest.error().message;
    EXPECT_EQ(newest->fixtureCount, 2);
    EXPECT_EQ(newest->withEmbeddings, 2);
    auto set = SandboxFixtureSet::load(newest->outputPath);
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(set->name, "snap");
    EXPECT_EQ(idsIn(*set), (std::vector<std::int64_t> { ids[2], ids[1] })) << "the two highest ids, highest first";
    EXPECT_EQ(set->fixtures[0].text, facts[2]);
    // The vector in the file must equal the one held by the index exactly, so it has to survive
    // the trip through JSON without rounding.
    EXPECT_EQ(set->fixtures[0].embedding, live.index->embeddingsForIDs({ ids[2] })[ids[2]]);
    // Memory text is private, so the file is readable and writable by its owner alone and the
    // folder is closed to others.
    EXPECT_EQ(modeOf(newest->outputPath), 0600);
    EXPECT_EQ(modeOf(live.layout.fixturesDirectory()), 0700);
    EXPECT_TRUE(std::regex_match(newest->outputPath, std::regex(live.layout.fixturesDirectory() + R"(/snap-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.json)")))
        << newest->outputPath;

    // Two fallbacks in one run: a count of 0 is raised to 1, which gives ids[0], and an empty name
    // becomes "snapshot" in the file name.
    auto oldest = seedFixtures({ .count = 0, .name = "", .version = "v1", .samplingStrategy = SamplingStrategy::oldest });
    ASSERT_TRUE(oldest);
    EXPECT_EQ(idsIn(*SandboxFixtureSet::load(oldest->outputPath)), (std::vector<std::int64_t> { ids[0] })) << "count 0 samples one";
    EXPECT_TRUE(oldest->outputPath.starts_with(live.layout.fixturesDirectory() + "/snapshot-")) << oldest->outputPath;

    auto random = seedFixtures({ .count = 3, .name = "r", .version = "v1", .samplingStrategy = SamplingStrategy::random });
    ASSERT_TRUE(random);
    auto drawn = idsIn(*SandboxFixtureSet::load(random->outputPath));
    // A random draw has no fixed order, so it is sorted before the comparison with ids, which are
    // already ascending. Asking for three out of three also shows that no memory is drawn twice.
    std::ranges::sort(drawn);
    EXPECT_EQ(drawn, ids) << "every memory once";

    // An explicit output path is used as given: neither the name "x" nor a timestamp is added to
    // it.
    const auto explicitPath = live.dir.file("elsewhere/deeper/set.json");
    auto placed = seedFixtures({ .count = 3, .output = explicitPath, .name = "x", .version = "v2" });
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->outputPath, explicitPath) << "a missing folder is created";
    EXPECT_EQ(SandboxFixtureSet::load(explicitPath)->version, "v2");
}

// The health check's canary, written and taken back a moment later, is in
// no sample: a case built on it would ask after a memory that is gone.
TEST_F(SeederTest, NoSamplingTakesTheHealthChecksCanary)
{
    remember();
    // Added after the facts, the canary is the newest entry. If the newest sampling took it,
    // ids[0] would fall out of the three and the comparison would fail.
    auto canary = live.index->add("Memory health canary", std::string(memory::MemoryHealthMonitor::kCanaryCategory),
        std::string(memory::MemoryHealthMonitor::kCanarySource), 0.1, time::Clock::now());
    ASSERT_TRUE(canary);
    for (auto strategy : { SamplingStrategy::newest, SamplingStrategy::oldest, SamplingStrategy::random }) {
        // The count equals the number of real facts, so a canary in the sample would push one of
        // them out.
        auto seeded = seedFixtures({ .count = 3, .name = "no-canary", .version = "v1", .samplingStrategy = strategy });
        ASSERT_TRUE(seeded) << seeded.error().message;
        auto found = idsIn(*SandboxFixtureSet::load(seeded->outputPath));
        std::ranges::sort(found);
        EXPECT_EQ(found, ids) << nameOf(strategy);
    }
}

TEST_F(SeederTest, ANameCannotLeaveTheFixturesFolder)
{
    remember();
    // Taken before seeding, so that a file written outside the fixtures folder shows up as a new
    // name in the later listing.
    const auto outside = test::namesIn(live.dir.path());
    auto seeded = seedFixtures({ .count = 1, .name = "../../evil", .version = "v1" });
    ASSERT_TRUE(seeded) << seeded.error().message;
    EXPECT_EQ(base::parentDirectory(seeded->outputPath), live.layout.fixturesDirectory());
    EXPECT_EQ(test::namesIn(live.layout.fixturesDirectory()).size(), 1u);
    auto after = test::namesIn(live.dir.path());
    // The support folder is removed from both lists, so the comparison holds whether or not it
    // existed before the run.
    std::erase(after, "Kiv");
    auto before = outside;
    std::erase(before, "Kiv");
    EXPECT_EQ(after, before) << "nothing new beside the support folder";
    // The comparison above leaves the support folder out, so its content is checked here: a file
    // that climbed only that far would appear beside "memory-eval".
    EXPECT_EQ(test::namesIn(live.layout.support), (std::vector<std::string> { "memory-eval" }));
}

TEST_F(SeederTest, AnEmptyIndexWritesNothing)
{
    auto fixtures = seedFixtures({ .count = 5, .name = "n", .version = "v1" });
    ASSERT_FALSE(fixtures);
    EXPECT_EQ(fixtures.error().domain, "FixtureSeeder");
    EXPECT_EQ(fixtures.error().code, 1);
    EXPECT_EQ(fixtures.error().message, "memory index is empty — no facts to seed from");

    TestHttpServer ollama;
    // The model server answers as reachable, so the error has to come from the empty index (code
    // 1) and not from a failed connection (code 2).
    test::answerTags(ollama);
    auto client = LocalOllamaClient::open({ .baseURL = ollama.baseUrl() });
    auto corpus = CorpusSeeder::seed(*live.feed, *client, live.layout, { .count = 5, .name = "c", .version = "v1", .proposerModel = "m" });
    ASSERT_FALSE(corpus);
    EXPECT_EQ(corpus.error().domain, "CorpusSeeder");
    EXPECT_EQ(corpus.error().code, 1);
    // Neither seeder may create its folders before it knows there is something to write.
    EXPECT_FALSE(std::filesystem::exists(live.layout.evalRoot()));
}

// Adds a scripted model server of its own to each test, so replies and recorded requests do not
// carry over.
struct CorpusSeederTest : SeederTest {
    TestHttpServer ollama;

    // Oldest is the default because it makes the sample follow the order of facts, which the case
    // numbers and the recorded chats rely on.
    SeedResult<CorpusSeeder::Result> seedCorpus(std::int64_t count, SamplingStrategy strategy = SamplingStrategy::oldest)
    {
        auto client = LocalOllamaClient::open({ .baseURL = ollama.baseUrl(), .timeout = std::chrono::seconds(20) });
        return CorpusSeeder::seed(*live.feed, *client, live.layout,
            { .count = count, .name = "self-eval", .version = "v1", .proposerModel = "llama3.1:8b", .samplingStrategy = strategy });
    }
};

TEST_F(CorpusSeederTest, EachFactGetsTheQuestionTheModelWroteForIt)
{
    remember();
    test::answerTags(ollama);
    // The second fact's answer is unusable, so its case is left out and the numbering keeps its gap.
    ollama.handle("POST", "/api/chat", [](const ReceivedRequest& request) -> ScriptedReply {
        auto user = test::userMessageOf(request);
        if (user.find("bakery") != std::string::npos)
            return test::chatReply("ok");
        // The answer carries blank lines, a label and quotes; the stored case must hold only the
        // bare question.
        if (user.find("dentist") != std::string::npos)
            return test::chatReply("\nQuestion: \"Who is my dentist?\"\n");
        // Only the first line is the question. The explanation after the line break must not reach
        // the corpus.
        return test::chatReply("Where does Miso sleep?\nThis asks about the cat.");
    });

    auto seeded = seedCorpus(3);
    ASSERT_TRUE(seeded) << seeded.error().message;
    EXPECT_EQ(seeded->casesGenerated, 2);
    EXPECT_EQ(seeded->factsSampled, 3);
    EXPECT_EQ(seeded->modelUsed, "llama3.1:8b");
    auto corpus = MemoryEvalCorpus::load(seeded->corpusPath);
    ASSERT_TRUE(corpus) << corpus.error().message;
    ASSERT_EQ(corpus->cases.size(), 2u);
    // A case id joins the position in the sample with the memory id. The bakery fact held position
    // 1, so the ids go from case-0 to case-2.
    EXPECT_EQ(corpus->cases[0], (MemoryEvalCase { "case-0-fact" + std::to_string(ids[0]), "fact", "Who is my dentist?", { ids[0] } }));
    EXPECT_EQ(corpus->cases[1], (MemoryEvalCase { "case-2-fact" + std::to_string(ids[2]), "fact", "Where does Miso sleep?", { ids[2] } }));
    EXPECT_TRUE(seeded->corpusPath.starts_with(live.layout.corporaDirectory() + "/self-eval-")) << seeded->corpusPath;
    EXPECT_EQ(modeOf(seeded->corpusPath), 0600);

    std::vector<nlohmann::json> chats;
    // The server records the reachability check on /api/tags as well, so the chats are picked out
    // before counting. Three chats for two cases also show that an unusable answer is not asked
    // for again.
    for (const auto& request : ollama.requests()) {
        if (request.target == "/api/chat")
            chats.push_back(nlohmann::json::parse(request.body));
    }
    ASSERT_EQ(chats.size(), 3u) << "one question per fact";
    EXPECT_EQ(chats[0]["messages"][0]["content"], CorpusSeeder::questionWriterPrompt());
    EXPECT_EQ(chats[0]["messages"][1]["content"], "Fact: " + facts[0] + "\n\nQuestion:");
    // The whole options object is compared, so an added option fails here just as a changed value
    // does.
    EXPECT_EQ(chats[0]["options"], (nlohmann::json { { "num_ctx", 4096 }, { "temperature", 0.5 } }));
}

TEST_F(CorpusSeederTest, ARunWithoutUsableQuestionsEndsWithoutAFile)
{
    remember();
    // The steps share one server, and each reply set later replaces the earlier one for the same
    // route. The 503 has to come first, since the later steps need a reachable server.
    ollama.reply("GET", "/api/tags", { 503, {}, "" });
    auto unreachable = seedCorpus(3);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().code, 2);
    EXPECT_EQ(unreachable.error().message, "ollama unreachable — corpus seeder needs the local proposer model");

    test::answerTags(ollama);
    // An answer of nothing but whitespace is a successful reply with no question in it, so the run
    // ends with code 3 and not 2.
    ollama.reply("POST", "/api/chat", test::chatReply(" \n\t \n"));
    auto blank = seedCorpus(3);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().code, 3);
    EXPECT_EQ(blank.error().message, "model returned no usable questions — corpus is empty");

    // A 2 MiB answer is cut off at 1 MiB and gives no question.
    ollama.reply("POST", "/api/chat", test::chatReply("What " + std::string(2 * 1024 * 1024, 'x') + "?"));
    auto huge = seedCorpus(1);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().code, 3);
    // Checked after all three failed runs, so none of them may leave even an empty corpora folder
    // behind.
    EXPECT_FALSE(std::filesystem::exists(live.layout.corporaDirectory()));
}

TEST(CorpusSeederCleaningTest, AnAnswerBecomesOneBoundedQuestionOrNothing)
{
    // The label is matched in any case. Quotes go only as a pair: when the first line ends before
    // the closing quote, the opening one stays. Control characters vanish without leaving a space,
    // answers as short as "ok" count as none, and 600 characters are cut to 500.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "\n  Question: \"Who is my dentist?\"\n", "Who is my dentist?" },
        { "Question: 'What car do I drive?'", "What car do I drive?" },
        { "QUESTION:\tWhen is the bakery open?", "When is the bakery open?" },
        { "\"Where does Miso sleep?\nIt asks about the cat.", "\"Where does Miso sleep?" },
        { "ok", "" },
        { "'", "" },
        { "   ", "" },
        { "Why\x07 is\x1b the sky blue?", "Why is the sky blue?" },
        { std::string(600, 'q'), std::string(500, 'q') },
    };
    // The failure label shows at most 40 characters of the answer, so the 600-character case does
    // not flood the output.
    for (const auto& [answer, question] : cases)
        EXPECT_EQ(CorpusSeeder::cleanQuery(answer), question) << answer.substr(0, 40);
}

} // namespace
} // namespace kiv::memorylab
