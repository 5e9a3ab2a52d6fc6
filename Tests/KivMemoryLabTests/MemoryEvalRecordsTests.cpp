// Corpus, report and fixture files as the lab reads them: strict decoding,
// nothing partial, and the size and count limits checked before any run.

#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/LabFiles.h"
#include "KivMemoryLab/SandboxFixtures.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::memorylab {
namespace {

std::string written(const kiv::test::TempDir& folder, const std::string& name, const nlohmann::json& value)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is handed out.
    std::ofstream(folder.file(name)) << value.dump(2);
    return folder.file(name);
}

nlohmann::json corpusWith(nlohmann::json cases)
{
    // Name and version are valid here, so a refusal of the result can only come from the cases.
    return { { "name", "toy" }, { "version", "1" }, { "cases", std::move(cases) } };
}

TEST(MemoryEvalCorpusTest, ACorpusFileLoadsWithItsCasesInOrder)
{
    kiv::test::TempDir folder;
    // Unknown keys such as extra and note are ignored, not refused. The id 4294967297 is 2^32 + 1
    // and would turn into 1 if it passed through 32 bits anywhere.
    auto path = written(folder, "corpus.json",
        { { "name", "toy" }, { "version", "2" }, { "extra", true },
            { "cases",
                { { { "id", "q1" }, { "query", "Where is my dentist?" }, { "expectedFactIds", { 4'294'967'297LL, 7 } }, { "note", "dropped" } },
                    { { "id", "q2" }, { "category", nullptr }, { "query", "tea" }, { "expectedFactIds", nlohmann::json::array() } },
                    { { "id", "q3" }, { "category", "health" }, { "query", "x" }, { "expectedFactIds", { 1 } } } } } });
    auto corpus = MemoryEvalCorpus::load(path);
    ASSERT_TRUE(corpus) << corpus.error().message;
    EXPECT_EQ(corpus->name, "toy");
    EXPECT_EQ(corpus->version, "2");
    ASSERT_EQ(corpus->cases.size(), 3u);
    // The larger id stays in front: expected ids keep the order of the file and are not sorted.
    EXPECT_EQ(corpus->cases[0].expectedFactIds, (std::vector<std::int64_t> { 4'294'967'297LL, 7 }));
    // A null category reads as no category, and line by line the writer mirrors that by leaving
    // the key out instead of writing null.
    EXPECT_EQ(corpus->cases[1].category, std::nullopt);
    EXPECT_EQ(corpus->cases[2].category, "health");
    EXPECT_FALSE(toJson(corpus->cases[1]).contains("category"));
    // Writing and reading again must give an equal corpus, so a field added to one direction only
    // would break this check when the corpus sets it.
    EXPECT_EQ(corpusFromJson(toJson(*corpus)).value(), *corpus);

    // A corpus without cases is valid; it is the missing or mistyped list that is refused.
    auto empty = corpusFromJson(corpusWith(nlohmann::json::array()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->cases.empty());
}

TEST(MemoryEvalCorpusTest, AWrongValueAnywhereRefusesTheWholeCorpus)
{
    const nlohmann::json good { { "id", "q" }, { "query", "tea" }, { "expectedFactIds", { 1 } } };
    // The changed case comes second, after a good one, so the refusal shows that cases already
    // decoded are not returned as a partial corpus.
    auto with = [&](const char* key, nlohmann::json value) {
        auto changed = good;
        changed[key] = std::move(value);
        return corpusWith({ good, changed });
    };
    auto without = [&](const char* key) {
        auto changed = good;
        changed.erase(key);
        return corpusWith({ good, changed });
    };
    // Numbers are not bent to fit: 1.5 must not be cut to 1, and 18446744073709551615, which is
    // 2^64 - 1, must not wrap to -1 as a signed id.
    const std::vector<std::pair<std::string, nlohmann::json>> cases {
        { "a string among the ids", with("expectedFactIds", { 1, "2" }) },
        { "a fractional id", with("expectedFactIds", { 1.5 }) },
        { "an id above the signed range", with("expectedFactIds", { 18'446'744'073'709'551'615ULL }) },
        { "a number for the query", with("query", 3) },
        { "no id", without("id") },
        { "no expected ids", without("expectedFactIds") },
        { "no name", nlohmann::json { { "version", "1" }, { "cases", nlohmann::json::array() } } },
        { "cases not a list", nlohmann::json { { "name", "n" }, { "version", "1" }, { "cases", {} } } },
    };
    for (const auto& [what, value] : cases)
        EXPECT_FALSE(corpusFromJson(value).has_value()) << what;
    // The loop runs up to and including kMaxCases, which makes exactly one case too many.
    auto tooMany = nlohmann::json::array();
    for (std::size_t index = 0; index <= MemoryEvalCorpus::kMaxCases; ++index)
        tooMany.push_back(good);
    auto refused = corpusFromJson(corpusWith(tooMany));
    ASSERT_FALSE(refused);
    // The copies all share one id, so the message is checked to show that the count was the
    // reason.
    EXPECT_NE(refused.error().message.find("at most 10000"), std::string::npos) << refused.error().message;
}

TEST(MemoryEvalCorpusTest, AFileAboveSixtyFourMebibytesOrBehindALinkIsRefusedBeforeParsing)
{
    kiv::test::TempDir folder;
    const std::string huge = folder.file("huge.json");
    std::ofstream(huge) << "{";
    // Resizing grows the file to 65 MiB without writing that much text. Its content is not valid
    // JSON either, so the exact size message below shows that the size was checked before the
    // parse.
    std::filesystem::resize_file(huge, 65ULL * 1024 * 1024);
    auto refused = MemoryEvalCorpus::load(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, huge + " is larger than the 64 MiB a lab file may hold.");

    auto real = written(folder, "real.json", corpusWith(nlohmann::json::array()));
    // The link points at a file that loads when named directly, as the last check shows, so the
    // link itself is what gets refused.
    std::filesystem::create_symlink(real, folder.file("link.json"));
    EXPECT_FALSE(MemoryEvalCorpus::load(folder.file("link.json")));
    EXPECT_FALSE(MemoryEvalCorpus::load(folder.file("missing.json")));
    EXPECT_TRUE(MemoryEvalCorpus::load(real));
}

// A stop asked for ends a load, in the parse and in the decoding, with an
// error that says so; malformed text still reads as malformed.
TEST(MemoryEvalCorpusTest, AStopEndsALoadWithAnErrorThatSaysSo)
{
    kiv::test::TempDir folder;
    auto cases = nlohmann::json::array();
    for (int index = 0; index < 1000; ++index)
        cases.push_back({ { "id", "q" + std::to_string(index) }, { "query", "tea" }, { "expectedFactIds", { index } } });
    const auto corpus = written(folder, "corpus.json", corpusWith(cases));
    const auto fixtures = written(folder, "fixtures.json",
        { { "name", "snap" }, { "version", "1" }, { "fixtures", { { { "id", 1 }, { "text", "tea" }, { "embedding", { 0.5 } } } } } });
    // The stop is requested before any load begins, so the outcome does not depend on how fast the
    // files are read.
    std::stop_source stop;
    stop.request_stop();
    const std::string stopped(kLabReadStopped);

    auto refused = MemoryEvalCorpus::load(corpus, stop.get_token());
    ASSERT_FALSE(refused);
    // A load puts the path in front of the stop message, while decoding a value already in memory,
    // further down, gives the bare message because there is no file to name.
    EXPECT_EQ(refused.error().message, corpus + ": " + stopped);
    auto refusedSet = SandboxFixtureSet::load(fixtures, stop.get_token());
    ASSERT_FALSE(refusedSet);
    EXPECT_EQ(refusedSet.error().message, fixtures + ": " + stopped);
    auto decoded = corpusFromJson(corpusWith(cases), stop.get_token());
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, stopped);

    // This token could be stopped but never is, which must not change the result compared with
    // passing no token.
    ASSERT_TRUE(MemoryEvalCorpus::load(corpus, std::stop_source().get_token()));
    EXPECT_EQ(MemoryEvalCorpus::load(corpus)->cases.size(), 1000u);
    // The text breaks off inside the list. A parse can end early because of a stop or because of
    // bad text, and with no stop requested it must be reported as the latter.
    std::ofstream(folder.file("broken.json")) << R"({"name": "toy", "cases": [)";
    auto broken = MemoryEvalCorpus::load(folder.file("broken.json"), std::stop_source().get_token());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, folder.file("broken.json") + " is not JSON: Malformed JSON: the text is not a valid JSON value.");
}

TEST(MemoryEvalReportTest, AReportRoundTripsAndItsLabelCountsForEquality)
{
    // The values are chosen to survive the trip exactly: .25 seconds has an exact binary form, and
    // 9000000000 does not fit in 32 bits, so a narrowed id would show up as a difference.
    MemoryEvalReport report { .corpusName = "toy",
        .corpusVersion = "1",
        .timestamp = time::fromUnixSeconds(1'700'000'000.25, "timestamp").value(),
        .topK = 10,
        .cases = { { .caseId = "q1", .category = "health", .returnedIds = { 9'000'000'000LL, 2 }, .recall1 = true, .recall5 = true, .mrr = 1, .durationMs = 1.25 } },
        .aggregateRecall1 = 1,
        .aggregateRecall5 = 1,
        .aggregateMRR = 1,
        .aggregateLatencyMs = 1.25,
        .label = std::nullopt,
        .skippedFixtures = 2 };
    auto decoded = reportFromJson(toJson(report));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, report);
    // An unset label is left out of the JSON, not written as null.
    EXPECT_FALSE(toJson(report).contains("label"));
    // Two reports with the same scores but different labels are different reports, so equality
    // cannot be used to compare scores alone.
    auto labelled = report;
    labelled.label = "baseline";
    EXPECT_NE(labelled, report);
}

TEST(SandboxFixtureSetTest, AFixtureFileLoadsAndOversizedSetsAreRefused)
{
    kiv::test::TempDir folder;
    // The vector has only three numbers, so loading does not hold it to the encoder's dimension.
    // Its whole numbers -1 and 2 must read as doubles beside 0.5.
    auto path = written(folder, "fixtures.json",
        { { "name", "snap" }, { "version", "1" },
            { "fixtures", { { { "id", 5'000'000'000LL }, { "text", "dentist on Main Street" }, { "embedding", { 0.5, -1, 2 } } },
                              { { "id", 2 }, { "text", "no vector" }, { "embedding", nullptr } } } } });
    auto set = SandboxFixtureSet::load(path);
    ASSERT_TRUE(set) << set.error().message;
    ASSERT_EQ(set->fixtures.size(), 2u);
    EXPECT_EQ(set->fixtures[0].id, 5'000'000'000LL);
    EXPECT_EQ(set->fixtures[0].embedding, (std::vector<double> { 0.5, -1, 2 }));
    // A null embedding loads as a fixture without a vector; it is neither refused nor turned into
    // an empty vector.
    EXPECT_EQ(set->fixtures[1].embedding, std::nullopt);
    EXPECT_EQ(fixtureSetFromJson(toJson(*set)).value(), *set);

    // As with the cases above, the inclusive bound builds a set exactly one over the limit.
    auto fixtures = nlohmann::json::array();
    for (std::size_t index = 0; index <= SandboxFixtureSet::kMaxFixtures; ++index)
        fixtures.push_back({ { "id", index }, { "text", "t" } });
    EXPECT_FALSE(fixtureSetFromJson({ { "name", "n" }, { "version", "1" }, { "fixtures", fixtures } }));
    // A numeric string is not converted to an id.
    EXPECT_FALSE(fixtureFromJson({ { "id", "7" }, { "text", "t" } }));
    // One wrong element refuses the fixture as a whole; the vector is neither shortened nor
    // dropped.
    EXPECT_FALSE(fixtureFromJson({ { "id", 7 }, { "text", "t" }, { "embedding", { 1, "2" } } }));
}

} // namespace
} // namespace kiv::memorylab
