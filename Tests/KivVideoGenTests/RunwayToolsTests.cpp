/*
 * Runs the video generation tool against a fake HTTP service and checks three results together:
 * the JSON answer, the pages written and the file on disk. ToolBench wires the engine to the
 * service and records each page write in order. A test calls the tool, then compares the answer
 * with the recorded writes and the requests the service received.
 */
#include "KivVideoGen/RunwayTools.h"

#include "KivBase/Files.h"
#include "KivTestSupport/FakeRunwayService.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kiv::videogen::test {

namespace {

using kiv::test::FakeRunwayService;

struct Written {
    std::string title;
    std::string content;
    std::optional<std::string> attachment;
    std::optional<std::string> mediaType;
    std::optional<imagegen::CreationItem> listed;
};

struct ToolBench {
    // Passing std::nullopt makes the key resolver report no key, which is how the keyless case is
    // set up.
    explicit ToolBench(std::optional<std::string> key = "k")
    {
        RunwayTools::Dependencies deps;
        // The sleeper returns at once, so the engine's waits cost the tests no time.
        deps.engine = std::make_shared<RunwayEngine>(RunwayEngine::Settings { .baseURL = service.apiRoot(), .caFile = service.caFile(),
            .downloadScreen = service.screen(), .sleeper = [](std::chrono::nanoseconds, std::stop_token) {} });
        deps.keyResolver = [key] { return key; };
        deps.outputDir = videos.path() + "/Kiv";
        // The callback captures this, so a bench must stay where it was built while its tools
        // exist.
        deps.write = [this](const std::string& title, const std::string& content, const std::optional<std::string>& attachment,
                         const std::optional<std::string>& mediaType, const std::optional<imagegen::CreationItem>& listed) {
            writes.push_back({ title, content, attachment, mediaType, listed });
        };
        tools = std::make_unique<RunwayTools>(std::move(deps));
    }

    std::string call(const nlohmann::json& args) { return tools->execute("runway_generate_video", args); }

    kiv::test::TempDir videos;
    FakeRunwayService service;
    std::vector<Written> writes;
    // Declared last so that it is destroyed first, while the service and the writes vector it uses
    // still exist.
    std::unique_ptr<RunwayTools> tools;
};

} // namespace

TEST(RunwayTools, MakesTheVideoShowsItAndListsItOnce)
{
    ToolBench bench;
    // Each argument needs normalising: the prompt loses its outer blanks, "/" and ":" in the title
    // each become "-", and the text "5" ends up as the number 10.
    auto answer = bench.call({ { "prompt", "  waves at sunset  " }, { "title", "Q&A/2024: part 1" }, { "duration", "5" } });

    // The keys come in alphabetical order, and the pattern expects each slash of the path to be
    // escaped as \/ in the JSON.
    std::regex expected(R"(\{"backend":"runway","durationSeconds":10,"filePath":".*\\/Kiv\\/kiv-video-[0-9]+\.mp4","model":"gen4_5","ok":true,)"
                        R"("prompt":"waves at sunset","taskID":"task-1","title":"Q&A-2024- part 1"\})");
    ASSERT_TRUE(std::regex_match(answer, expected)) << answer;
    EXPECT_EQ(nlohmann::json::parse(bench.service.requests().at(0).body)["duration"], 10);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(bench.videos.path() + "/Kiv"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(base::readRegularFile(files[0]), bench.service.video());

    // The first write is the progress page and the second the finished video; just the second is
    // examined for a listing.
    ASSERT_EQ(bench.writes.size(), 2u);
    EXPECT_EQ(bench.writes[0].title, "Generating video\u2026");
    EXPECT_NE(bench.writes[0].content.find("Runway Gen-4.5"), std::string::npos);
    EXPECT_NE(bench.writes[0].content.find("Generating \u00b7 typically 30\u201390 seconds"), std::string::npos);
    const auto& shown = bench.writes[1];
    EXPECT_EQ(shown.title, "Q&A-2024- part 1");
    EXPECT_EQ(shown.content, "file://" + files[0].string());
    EXPECT_EQ(shown.attachment, std::optional<std::string>(files[0].string()));
    EXPECT_EQ(shown.mediaType, std::optional<std::string>("video/mp4"));
    ASSERT_TRUE(shown.listed);
    EXPECT_EQ(shown.listed->filePath, files[0].string());
    EXPECT_EQ(shown.listed->width, 1280);
    EXPECT_EQ(shown.listed->height, 720);
    EXPECT_EQ(shown.listed->backend, "Runway");
    EXPECT_EQ(shown.listed->mediaType, "video/mp4");
    EXPECT_EQ(shown.listed->durationSeconds, std::optional<double>(10));
}

TEST(RunwayTools, AnswersEachFailureAndShowsItsPage)
{
    ToolBench bench;
    EXPECT_EQ(bench.call({ { "prompt", "   " } }), R"({"error":"prompt must be a non-empty string","ok":false})");
    // An unknown tool name and a blank prompt are both answered before a page is written.
    EXPECT_EQ(bench.tools->execute("runway_generate", {}), R"({"error":"unknown runway tool: runway_generate","ok":false})");
    EXPECT_TRUE(bench.writes.empty());

    ToolBench keyless(std::nullopt);
    EXPECT_EQ(keyless.call({ { "prompt", "waves at sunset" }, { "title", "Tide" } }),
        "{\"error\":\"No Runway API key configured. Add it in Models \u2192 Cloud API Keys.\",\"ok\":false}");
    ASSERT_EQ(keyless.writes.size(), 1u);
    EXPECT_EQ(keyless.writes[0].title, "Video generation failed");
    EXPECT_NE(keyless.writes[0].content.find("Video generation failed \u2014 Tide"), std::string::npos);
    EXPECT_TRUE(keyless.service.requests().empty());

    // The HTTP status is 200, so the failure has to be read from the task's own status field.
    bench.service.answerTask({ 200, { { "Content-Type", "application/json" } }, R"({"status":"FAILED","failure":"content moderation"})" });
    auto failed = nlohmann::json::parse(bench.call({ { "prompt", "waves at sunset" } }));
    EXPECT_EQ(failed["error"], "Runway generation failed: content moderation");
    EXPECT_NE(bench.writes.back().content.find("Runway generation failed: content moderation"), std::string::npos);
    // The output folder is not created when the task fails.
    EXPECT_FALSE(std::filesystem::exists(bench.videos.path() + "/Kiv"));
    for (const auto& written : bench.writes)
        EXPECT_FALSE(written.listed);
}

} // namespace kiv::videogen::test
