// Which app a finished coding task opens: ids found in the module sources it
// changed in a real git repository, else in its result text; only module
// drafts are opened, at most one, and never for a patch or operate task.

#include "KivBrain/CodingAgents/Custody/ZuraziruAppAutoOpener.h"

#include "../CapturedBrainLog.h"
#include "GitRepo.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <filesystem>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets just the three fields these tests depend on and leaves the others at their defaults.
// Without a working directory there is no repository to look in, and only the result text can name
// an app.
CCTask taskIn(std::string id, std::string prompt, std::optional<std::string> workingDirectory)
{
    CCTask task;
    task.id = std::move(id);
    task.prompt = std::move(prompt);
    task.workingDirectory = std::move(workingDirectory);
    return task;
}

// A source counts as an app's when it holds the class line as well as the id() method. The
// NoMarker.cpp case below has the method alone and is not detected.
std::string appSource(std::string_view id)
{
    return "class WeatherApp final : public KivApp {\npublic:\n    std::string id() const override { return \"" + std::string(id)
        + "\"; }\n};\n";
}

// The members' order matters: repo is made inside folder, and opener is built last, from the log
// and from callbacks that use opened and installed. Those callbacks hold this and read the members
// when called, so a test may change installed after construction, but the bench must stay where it
// was built.
struct OpenerBench {
    OpenerBench()
        : repo(folder.file("repo"))
        , opener({ .log = log.log(),
              .gitEnvironment = { { "PATH", "/usr/bin:/bin" } },
              .open = [this](const std::string& id) { opened.push_back(id); },
              .isInstalled = [this](const std::string& id) { return installed.contains(id); } })
    {
        // The first commit gives the repository a clean starting point, so what a test writes
        // afterwards is what shows as changed.
        repo.write("README.md", "readme\n");
        repo.commitAll();
    }

    // The working directory defaults to the repository. The id has ten characters so that the log
    // lines can show it cut to its first eight, 01234567.
    CCTask task(std::string prompt = "build it", std::optional<std::string> workingDirectory = std::nullopt) const
    {
        return taskIn("0123456789", std::move(prompt), workingDirectory.value_or(repo.folder()));
    }

    kiv::test::TempDir folder;
    CapturedBrainLog log;
    GitRepo repo;
    std::vector<std::string> opened;
    std::set<std::string> installed { "kiv.draft.weather_app" };
    ZuraziruAppAutoOpener opener;
};

TEST(AppAutoOpenerTest, OpensTheFirstDraftNamedByTheResultWhenNoChangedSourceNamesAnApp)
{
    OpenerBench bench;
    // Three ids in one text: kiv.settings is no draft and is passed over, kiv.draft.weather_app is
    // the first draft and is opened, and kiv.draft.other comes too late because one app at most is
    // opened.
    bench.opener.openIfDetected(bench.task(), "Done: kiv.settings is untouched, kiv.draft.weather_app is new; see kiv.draft.other.");
    EXPECT_THAT(bench.opened, ElementsAre("kiv.draft.weather_app"));
    EXPECT_TRUE(bench.log.contains("[Zuraziru/AppOpen] detected app id=kiv.draft.weather_app task=01234567; requesting desktop open"))
        << bench.log.output();
}

TEST(AppAutoOpenerTest, ADraftThatIsNotInstalledIsNeitherOpenedNorSaidToBe)
{
    OpenerBench bench;
    // The callback reads the set at call time, so emptying it here makes the same draft count as
    // not installed.
    bench.installed.clear();
    bench.opener.openIfDetected(bench.task(), "Done: kiv.draft.weather_app is new.");
    EXPECT_THAT(bench.opened, IsEmpty());
    EXPECT_FALSE(bench.log.contains("requesting desktop open")) << bench.log.output();
    EXPECT_TRUE(bench.log.contains("[Zuraziru/AppOpen] detected app id=kiv.draft.weather_app task=01234567; not installed, nothing to open"));
}

TEST(AppAutoOpenerTest, APatchOrOperateTaskOpensNothing)
{
    for (std::string marker : { "MODULE OPERATE CONTRACT", "MODULE PATCH CONTRACT" }) {
        // A new bench for each marker, so that the list of opened apps and the count of skipped
        // lines start from nothing.
        OpenerBench bench;
        bench.opener.openIfDetected(bench.task("do it\n\n" + marker + "\n..."), "opened kiv.draft.weather_app");
        EXPECT_THAT(bench.opened, IsEmpty()) << marker;
        EXPECT_EQ(bench.log.occurrences(std::string(ZuraziruAppAutoOpener::skippedLine)), 1u) << bench.log.output();
    }
}

TEST(AppAutoOpenerTest, AnAppIdInAChangedSourceHidesTheResultText)
{
    OpenerBench bench;
    // This id is found in a changed source but is not a draft. It still settles the question: the
    // draft named in the result text is not tried instead, and nothing is opened.
    bench.repo.write("drafts/canvas/Sources/App.cpp", appSource("ai.qavo.apps.canvas"));
    bench.opener.openIfDetected(bench.task(), "built kiv.draft.weather_app");
    EXPECT_THAT(bench.opened, IsEmpty());
    EXPECT_FALSE(bench.log.contains("detected app id")) << bench.log.output();
}

TEST(AppAutoOpenerTest, DetectsIdsInChangedAndUntrackedSourcesFromASubfolder)
{
    OpenerBench bench;
    bench.repo.write("drafts/weather/Sources/ModuleEntry.cpp", appSource("kiv.draft.weather_app"));
    // The same id as in ModuleEntry.cpp, which must be listed once. The files after it each fail
    // one condition: a foreign id prefix, no app class, or not a source file.
    bench.repo.write("drafts/weather/Sources/Copy.h", appSource("kiv.draft.weather_app"));
    bench.repo.write("drafts/weather/Sources/Foreign.cpp", appSource("com.example.app"));
    bench.repo.write("drafts/weather/Sources/NoMarker.cpp", "std::string id() const { return \"kiv.draft.nomarker\"; }\n");
    bench.repo.write("drafts/weather/notes.txt", appSource("kiv.draft.notes"));
    bench.repo.write("drafts/weather/Sources/Second.cpp", appSource("kiv.draft.second"));
    // The id stands at the very start, so this file is left out for its size of over two million
    // bytes and not because the id was missed.
    bench.repo.write("drafts/weather/Sources/Large.cpp", appSource("kiv.draft.large") + std::string(2'000'000, ' '));
    fs::create_symlink(bench.repo.file("drafts/weather/Sources/Second.cpp"), bench.repo.file("drafts/weather/Sources/Linked.cpp"));
    fs::create_directories(bench.repo.file("sub"));

    // The task works in sub, while the sources lie beside it under drafts. They are found only if
    // the search covers the whole repository. The id in the result text is absent from the list
    // because the sources already gave some.
    auto ids = bench.opener.detectAppIDs(bench.task("build", bench.repo.file("sub")), "kiv.draft.from_result");
    EXPECT_THAT(ids, ElementsAre("kiv.draft.weather_app", "kiv.draft.second"));
}

TEST(AppAutoOpenerTest, WithoutARepositoryOnlyTheResultCounts)
{
    OpenerBench bench;
    auto loose = taskIn("abc", "build", bench.folder.file(""));
    // Detection lists ids that are not drafts too; keeping to drafts is left to openIfDetected.
    // The repeated kiv.draft.x appears once, and the order is that of the text.
    EXPECT_THAT(bench.opener.detectAppIDs(loose, "ai.qavo.apps.canvas and kiv.draft.x and kiv.draft.x"),
        ElementsAre("ai.qavo.apps.canvas", "kiv.draft.x"));
    auto none = taskIn("abc", "build", std::nullopt);
    EXPECT_THAT(bench.opener.detectAppIDs(none, "nothing here"), IsEmpty());
}

} // namespace
} // namespace kiv::brain::test
