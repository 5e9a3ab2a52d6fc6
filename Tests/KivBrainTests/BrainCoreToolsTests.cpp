// The brain's tool catalogue, its MCP endpoint for coding agents and the
// two file-serving routes, seen from outside the running program.

#include "CoreToolsTestSupport.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Tools/ToolCallScope.h"
#include "KivConfig/AppConfig.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// Serves both as the folder name under the projects directory and as the URL segment, so disk and
// request must use this same spelling.
constexpr std::string_view projectID = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// The token is read from this very process, which works because the brain under test runs inside
// the test program. The text is a raw header line, so it has to bring its own CRLF.
std::string mcpHeaders()
{
    return "Authorization: Bearer " + BrainConfig::runtimeMCPToken() + "\r\n";
}

// A wrong status is recorded but does not end the calling test. A body that is not JSON comes back
// as a discarded value instead of throwing here, and looking up a key in that value then throws in
// the caller.
nlohmann::json mcpCall(RunningBrain& running, const nlohmann::json& message)
{
    auto answer = running.request("POST", "/v1/mcp/kiv-forge", message.dump(), mcpHeaders());
    EXPECT_EQ(answer.status, 200);
    return nlohmann::json::parse(answer.body, nullptr, false);
}

// Searches the whole answer as text, with the quotes around the name, so "web" would not match
// "web_search". This keeps the tests free of the answer's shape; an answer that does not parse
// counts as listing nothing.
bool listsTool(RunningBrain& running, std::string_view name)
{
    auto tools = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    return tools.dump().find("\"" + std::string(name) + "\"") != std::string::npos;
}

// The stream does not make folders, so the parents come first. Binary mode keeps the byte count
// equal to the text, which the Content-Length check relies on, and the temporary stream is closed
// at the end of the statement, before a request can ask for the file.
void writeFile(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The local-only tests expect these to come and go together. A name added here must be one a brain
// offers with the mode off and withholds with it on.
const std::vector<std::string> cloudTools { "web_search", "web_fetch", "github_release_stats", "generate_music", "runway_generate_video" };

// The mode is on before the brain exists, so the first registration has to skip the cloud
// families; the switch is then turned off and on again while the brain runs. The shell tool is the
// control: it stays listed while the mode is on, so it is not simply all families that go missing.
TEST(BrainCoreToolsTest, LocalOnlyModeAtLaunchKeepsTheCloudFamiliesOutUntilItTurnsOff)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.toolFamilies = cloudFamilies();
        options.toolFamilies.emplace("shell", familyOf({ "execute_shell" }));
        // Stored while the options are still being adjusted, so the brain finds the mode on at
        // launch instead of hearing of a change. A failed ASSERT here leaves only the lambda, not
        // the test.
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
    } });

    EXPECT_TRUE(listsTool(running, "execute_shell"));
    for (const auto& tool : cloudTools)
        EXPECT_FALSE(listsTool(running, tool)) << tool;
    auto output = running.log.output();
    auto webops = output.find("[ToolBoot] Skipping DuckDuckGo web ops tools — kiv.localOnlyMode is ON");
    auto releaseStats = output.find("[ToolBoot] Skipping GitHub release stats tool — kiv.localOnlyMode is ON");
    auto music = output.find("[ToolBoot] Skipping Suno music tools — kiv.localOnlyMode is ON");
    auto runway = output.find("[ToolBoot] Skipping runway video tools — kiv.localOnlyMode is ON");
    // One presence check covers all four lines. A missing line gives npos, the largest value there
    // is, which cannot be less than anything, so the strict chain below fails if any of the three
    // earlier lines is absent.
    ASSERT_NE(runway, std::string::npos);
    EXPECT_LT(webops, releaseStats);
    EXPECT_LT(releaseStats, music);
    EXPECT_LT(music, runway);

    ASSERT_TRUE(running.brain->context().shared->appConfig->setLocalOnlyMode(false));
    // The tools are listed only after this line, because it marks the end of the registration;
    // listing sooner could see a half-changed catalogue.
    EXPECT_TRUE(running.waitForLog("[ToolBoot] reregister() complete — localOnlyMode=false"));
    for (const auto& tool : cloudTools)
        EXPECT_TRUE(listsTool(running, tool)) << tool;

    ASSERT_TRUE(running.brain->context().shared->appConfig->setLocalOnlyMode(true));
    // The value at the end of the line matters: the earlier switch logged the same words with
    // false, and a shorter text would be satisfied by that old line.
    EXPECT_TRUE(running.waitForLog("[ToolBoot] reregister() complete — localOnlyMode=true"));
    for (const auto& tool : cloudTools)
        EXPECT_FALSE(listsTool(running, tool)) << tool;
    EXPECT_TRUE(listsTool(running, "execute_shell"));
}

// Each brain has its own settings and its own log, so counting completion lines per log shows
// which of them heard a switch. The tool lists are compared as well, to show that the other
// brain's catalogue did not move.
TEST(BrainCoreToolsTest, TwoBrainsInOneProcessEachHearOnlyTheirOwnLocalOnlySwitch)
{
    auto localOnlyAtLaunch = [](BrainOptions& options) {
        options.toolFamilies = cloudFamilies();
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
    };
    RunningBrain first({ .adjust = localOnlyAtLaunch });
    RunningBrain second({ .adjust = localOnlyAtLaunch });
    // Left without the mode's value, so a re-registration in either direction is counted.
    // Launching does not log it: the second brain's count is still 0 after the first one's switch.
    constexpr std::string_view reregistered = "[ToolBoot] reregister() complete";

    // Observers run on the posting thread: once the switch returns, every
    // brain that heard it has registered its tools again.
    ASSERT_TRUE(first.brain->context().shared->appConfig->setLocalOnlyMode(false));
    EXPECT_EQ(first.log.occurrences(std::string(reregistered)), 1u);
    EXPECT_EQ(second.log.occurrences(std::string(reregistered)), 0u);
    for (const auto& tool : cloudTools) {
        EXPECT_TRUE(listsTool(first, tool)) << tool;
        EXPECT_FALSE(listsTool(second, tool)) << tool;
    }

    ASSERT_TRUE(second.brain->context().shared->appConfig->setLocalOnlyMode(false));
    // Still one, from its own switch earlier: the second brain's change must not make the first
    // register again.
    EXPECT_EQ(first.log.occurrences(std::string(reregistered)), 1u);
    EXPECT_EQ(second.log.occurrences(std::string(reregistered)), 1u);
    for (const auto& tool : cloudTools)
        EXPECT_TRUE(listsTool(second, tool)) << tool;
}

// Follows a request through the endpoint's stages: the token is checked first, then the body is
// parsed, and only then are initialize, tools/list and tools/call answered.
TEST(BrainCoreToolsTest, MCPEndpointNeedsTheLaunchTokenAndSpeaksJSONRPC)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        // The release report without the gh program it needs, which this machine may lack.
        options.toolFamilies = { { "canvas", familyOf({ "canvas_write", "canvas_read" }) }, { "release_stats", familyOf({ "github_release_stats" }) } };
    } });

    // Sent without mcpCall, which would add the token and expect a 200.
    auto anonymous = running.request("POST", "/v1/mcp/kiv-forge", R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_THAT(anonymous.body, HasSubstr("missing Bearer token"));
    auto wrong = running.request("POST", "/v1/mcp/kiv-forge", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "Authorization: Bearer nope\r\n");
    EXPECT_EQ(wrong.status, 401);

    // The token is valid here, so the refusal is about the body alone. The error's id is null
    // because no id could be read from the text.
    auto garbage = running.request("POST", "/v1/mcp/kiv-forge", "not json", mcpHeaders());
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(nlohmann::json::parse(garbage.body), nlohmann::json::parse(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"));

    auto initialized = mcpCall(running, { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" }, { "params", nlohmann::json::object() } });
    EXPECT_EQ(initialized["id"], 1);
    EXPECT_EQ(initialized["result"]["protocolVersion"], "2025-06-18") << "the newest, for a client that names none";
    EXPECT_EQ(initialized["result"]["serverInfo"], nlohmann::json::parse(R"({"name":"kiv-forge","version":"0.2.0"})"));

    auto listed = mcpCall(running, { { "jsonrpc", "2.0" }, { "id", "list" }, { "method", "tools/list" } });
    // Refers into listed, which must stay alive while tools is used. If the answer had no result,
    // these lookups would insert null, whose size is 0, and the size check below would end the
    // test before anything is indexed.
    const auto& tools = listed["result"]["tools"];
    // The canvas family given to this brain, the coding agent's tool, the
    // memory tools, the web search and fetch tools, the release report, the picture tools, the music and video tools, the shell tool, the git tools, the retrieval lab's tools, the code index tools, the code tools, the harness
    // tools, the loop tools, the task tools, the five video stylisation tools that need no EbSynth and the desktop's tools (screen, desktop
    // control, clipboard, system; the Mac app families' AppleScript cannot run here), the five line-drawing tools
    // and the four art tools every brain offers, in the catalogue's order:
    // family by family, each in its own order.
    ASSERT_EQ(tools.size(), 75u);
    std::vector<std::string> names;
    for (const auto& tool : tools)
        names.push_back(tool["name"]);
    // A name that is not listed gives names.size(), which is 75 here, one past the last position.
    // A less-than check therefore proves that its left name is present, and a check of the form
    // "one after" fails if the later name is missing next to a listed one.
    auto at = [&names](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
    EXPECT_LT(at("zuz_recall"), at("web_search"));
    EXPECT_EQ(at("web_fetch"), at("web_search") + 1);
    EXPECT_EQ(at("github_release_stats"), at("web_fetch") + 1);
    EXPECT_LT(at("github_release_stats"), at("canvas_write"));
    EXPECT_EQ(at("canvas_read"), at("canvas_write") + 1);
    EXPECT_LT(at("canvas_read"), at("harness_enqueue"));
    EXPECT_EQ(at("generate_image"), at("canvas_read") + 1);
    EXPECT_EQ(at("generate_image_b64"), at("canvas_read") + 2);
    EXPECT_EQ(at("generate_music"), at("generate_image_b64") + 1);
    EXPECT_EQ(at("runway_generate_video"), at("generate_music") + 1);
    EXPECT_LT(at("canvas_read"), at("execute_shell"));
    EXPECT_EQ(at("git_status"), at("execute_shell") + 1);
    EXPECT_EQ(at("memory_eval_list"), at("git_commit") + 1);
    // An offset above one also fixes how many tools stand between. From memory_eval_list to
    // memory_retriever_reset_config there are eleven; a tool added among them would make this
    // offset 11 and the total above 76.
    EXPECT_EQ(at("memory_retriever_reset_config"), at("memory_eval_list") + 10);
    EXPECT_EQ(at("code_index_refresh"), at("memory_retriever_reset_config") + 1);
    EXPECT_EQ(at("code_search"), at("code_index_refresh") + 3);
    EXPECT_LT(at("code_search"), at("harness_enqueue"));
    EXPECT_EQ(at("harness_status"), at("harness_enqueue") + 1);
    EXPECT_EQ(at("harness_run_and_wait"), at("harness_enqueue") + 2);
    EXPECT_LT(at("harness_run_and_wait"), at("zuraziru_loop_create"));
    EXPECT_EQ(at("create_task"), at("zuraziru_loop_create") + 3);
    EXPECT_EQ(at("complete_task"), at("create_task") + 2);
    EXPECT_EQ(at("screen_capture"), at("complete_task") + 1);
    // This one checks absence: the position equals the size only for a name that is not in the
    // list. The cast is there because a difference of iterators is signed.
    EXPECT_EQ(at("mail_list_accounts"), static_cast<std::ptrdiff_t>(names.size()));
    EXPECT_EQ(at("desktop_status"), at("screen_capture") + 1);
    EXPECT_EQ(at("clipboard_read"), at("desktop_status") + 7);
    EXPECT_EQ(at("system_open"), at("clipboard_read") + 2);
    // The names were collected in the order of tools, so a position found in one is valid in the
    // other. The read tool is checked as the counterpart, since only some tools carry the mark.
    EXPECT_FALSE(tools[at("canvas_read")].contains("_meta"));
    EXPECT_EQ(tools[at("canvas_write")]["_meta"], nlohmann::json::parse(R"({"anthropic/alwaysLoad":true})"));
    EXPECT_EQ(tools[at("canvas_write")]["inputSchema"]["properties"]["text"]["type"], "string");

    auto called = mcpCall(running,
        { { "jsonrpc", "2.0" }, { "id", 3 }, { "method", "tools/call" }, { "params", { { "name", "canvas_write" }, { "arguments", nlohmann::json::object() } } } });
    EXPECT_EQ(called["result"], nlohmann::json::parse(R"({"content":[{"type":"text","text":"canvas_write ran"}],"isError":false})"));
}

// Listing goes by the family's listed names, while a call needs only a definition and an executor.
// A tool can thus stay out of tools/list and still answer a caller that knows its name.
TEST(BrainCoreToolsTest, TheFetchFromAPeerIsReachedOverMCPWithoutBeingListed)
{
    // The module-making family as the desktop hands it in: the fetch has a
    // definition and an executor, but is not among the listed names.
    std::vector<std::string> fetched;
    // Guards the record of calls, as the executor need not run on the test's thread. Both are
    // captured by reference and so are declared before the brain, which makes them outlive it.
    std::mutex mutex;
    auto family = familyOf({ "forge_draft_list" }, [&](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
        std::lock_guard lock(mutex);
        fetched.push_back(name + " " + nlohmann::json(args).dump());
        return name + " ran";
    });
    // The fetch declares the members it takes, as its real definition does.
    family.definition = [](const std::string& name) -> std::optional<nlohmann::json> {
        // Gives a definition for whatever name is asked, the unlisted fetch included, and adds
        // members for the fetch alone.
        auto definition = functionDefinition(name);
        if (name == "forge_fetch_from_peer")
            definition["parameters"]["properties"] = { { "peer_url", { { "type", "string" } } }, { "target_app_id", { { "type", "string" } } },
                { "stamp", { { "type", "string" } } }, { "token", { { "type", "string" } } } };
        return definition;
    };
    RunningBrain running({ .adjust = [&](BrainOptions& options) { options.toolFamilies = { { "didodura", family } }; } });
    auto listed = mcpCall(running, { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/list" } });
    std::vector<std::string> names;
    for (const auto& tool : listed["result"]["tools"])
        names.push_back(tool["name"]);
    EXPECT_THAT(names, testing::Contains("forge_draft_list"));
    EXPECT_THAT(names, testing::Not(testing::Contains("forge_fetch_from_peer")));

    // The declared member "stamp" is left out, so the call has to go through without it and the
    // executor must see the arguments exactly as sent.
    const nlohmann::json arguments { { "peer_url", "http://192.168.1.20:1984" }, { "target_app_id", "kiv.draft.weather_orb" }, { "token", "peer-token" } };
    auto called = mcpCall(running, { { "jsonrpc", "2.0" }, { "id", 2 }, { "method", "tools/call" },
                                       { "params", { { "name", "forge_fetch_from_peer" }, { "arguments", arguments } } } });
    EXPECT_EQ(called["result"], nlohmann::json::parse(R"({"content":[{"type":"text","text":"forge_fetch_from_peer ran"}],"isError":false})"));
    std::lock_guard lock(mutex);
    // Both texts are dumps of nlohmann::json objects, which keep their keys sorted, so the order
    // in which the members were written does not matter. A single element also shows that the call
    // ran once.
    EXPECT_THAT(fetched, testing::ElementsAre("forge_fetch_from_peer " + arguments.dump()));
}

// The tool blocks on a promise that the test keeps until both answers are in, so an answer can
// come only from the deadline. That the work is not cancelled is shown at the end, when both
// executors still reach the latch.
TEST(BrainCoreToolsTest, AToolPastTheDeadlineIsAnsweredWithTheDeadlineTextAndRunsOn)
{
    auto release = std::make_shared<std::promise<void>>();
    // One count for each of the two calls below. If either executor were abandoned, the wait at
    // the end would never return.
    auto finished = std::make_shared<std::latch>(2);
    std::shared_future<void> released = release->get_future().share();
    RunningBrain running({ .adjust = [&](BrainOptions& options) {
        // Twenty milliseconds, which the answer's text states as 0.02s; changing the one means
        // changing the other.
        options.mcpToolDeadline = std::chrono::milliseconds(20);
        // The second queues a coding task, as harness_run_and_wait does, then waits on it.
        options.toolFamilies = { { "shell",
            familyOf({ "execute_shell", "queue_coding_task" }, [released, finished](const std::string& name, const ToolArguments&) -> Expected<std::string> {
                // Noted before the wait, because the deadline answer is written while the tool
                // still blocks and can name only a task it already knows of.
                if (name == "queue_coding_task")
                    StartedTaskScope::note("5d1e9a7c-task");
                released.wait();
                finished->count_down();
                return std::string("done");
            }) } };
    } });

    auto called = mcpCall(running,
        { { "jsonrpc", "2.0" }, { "id", 9 }, { "method", "tools/call" }, { "params", { { "name", "execute_shell" } } } });
    EXPECT_EQ(called["id"], 9);
    EXPECT_EQ(called["result"]["isError"], true);
    const auto said = called["result"]["content"][0]["text"].get<std::string>();
    EXPECT_THAT(said,
        HasSubstr("Tool 'execute_shell' is still running past the 0.02s MCP deadline. Side effects (canvas write, file save, gallery "
                  "register, etc.) will land in the host app when it completes — DON'T retry."));
    EXPECT_THAT(said, testing::Not(HasSubstr("harness_status"))) << "no task to ask for";

    // The first tool has not been released yet, so its unfinished call must neither hold this one
    // up nor keep the task out of this answer.
    auto queued = mcpCall(running,
        { { "jsonrpc", "2.0" }, { "id", 10 }, { "method", "tools/call" }, { "params", { { "name", "queue_coding_task" } } } });
    EXPECT_EQ(queued["result"]["isError"], true);
    EXPECT_THAT(queued["result"]["content"][0]["text"].get<std::string>(),
        HasSubstr(R"(it queued coding task 5d1e9a7c-task, which stands in the Activity dashboard's Foreman section, and harness_status {"task_id":"5d1e9a7c-task"} tells its state.)"));

    // The release has to come before the wait, as the executors count down only after it. Waiting
    // here lets both run to their end before the brain is destroyed.
    release->set_value();
    finished->wait();
}

// Lays out a project with a way out of each kind: a sibling folder, links to a file and to a
// folder outside, and a link to a file inside that may not be served. Ordinary pages are fetched
// first, then each way out is tried.
TEST(BrainCoreToolsTest, WebProjectFilesStayInsideTheProject)
{
    kiv::test::TempDir outside;
    // Carries the word that the refusal loop looks for, so a leaked body is caught by its text as
    // well as by the status.
    writeFile(fs::path(outside.path()) / "secret.html", "<p>secret</p>");
    std::string projects;
    RunningBrain running({ .adjust = [&](BrainOptions& options) {
        // The folder lies in the brain's own data directory, so its path is taken while the
        // options are made and used only once the constructor has returned.
        projects = *options.directory + "/projects";
        options.webProjectsDirectory = projects;
    } });
    auto folder = fs::path(projects) / std::string(projectID);
    // The tags are in upper case, yet the answer must hold a lower-case head tag followed by the
    // script: the head is found whatever its case and written out anew.
    writeFile(folder / "index.html", "<HTML><HEAD><title>t</title></HEAD><body>hi</body></HTML>");
    writeFile(folder / "css/site.css", "body{}");
    // The sibling's name is the project's id with an x added, so a plain comparison of path
    // beginnings would take it for part of the project.
    writeFile(fs::path(projects) / (std::string(projectID) + "x") / "index.html", "<p>sibling</p>");
    fs::create_symlink(fs::path(outside.path()) / "secret.html", folder / "leak.html");
    // Below this link the last part of the path is an ordinary file, so only resolving the whole
    // path shows that it lies outside.
    fs::create_symlink(outside.path(), folder / "out");
    // The password gate's functions carry its signing secret.
    writeFile(folder / "functions/_middleware.js", "const SECRET = \"secret\";");
    // This link never leaves the project, so staying inside is not enough: the refusal has to look
    // at where the link leads, which is the functions folder.
    fs::create_symlink(folder / "functions/_middleware.js", folder / "gate.js");
    std::string base = "/web/" + std::string(projectID);

    auto page = running.get(base + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.raw, HasSubstr("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_THAT(page.raw, HasSubstr("Cache-Control: no-store\r\n"));
    EXPECT_THAT(page.body, HasSubstr("<head>\n<!--kiv-iframe-err-injected-->\n<script>"));
    EXPECT_EQ(running.get(base).body, page.body);
    // The encoded dots are decoded and css/../css/site.css resolves to css/site.css, still inside
    // the project, so dots alone are no ground for refusal. The query plays no part in finding the
    // file.
    EXPECT_EQ(running.get(base + "/css/%2e%2e/css/site.css?v=2").body, "body{}");

    // The first path climbs to the sibling, while css/%2e%2e/functions comes back to the project
    // folder and then enters the barred one, so both rules have to be applied to the resolved
    // path.
    for (const auto& refused : { base + "/%2e%2e/" + std::string(projectID) + "x/index.html", base + "/../x", base + "/leak.html",
             base + "/out/secret.html", std::string("/web/"), std::string("/web/not-hex!/index.html"), base + "/functions/_middleware.js",
             base + "/css/%2e%2e/functions/_middleware.js", base + "/gate.js" }) {
        auto answer = running.get(refused);
        EXPECT_EQ(answer.status, 404) << refused;
        EXPECT_THAT(answer.body, Not(HasSubstr("secret"))) << refused;
    }

    // Six is the length of "body{}": HEAD states the size without sending the bytes.
    auto head = running.request("HEAD", base + "/css/site.css");
    EXPECT_EQ(head.status, 200);
    EXPECT_THAT(head.raw, HasSubstr("Content-Length: 6\r\n"));
    EXPECT_TRUE(head.body.empty());
}

// A module lies at published-modules/app/s1, and the listing takes targetAppId and publishedAt
// from those two folder names.
TEST(BrainCoreToolsTest, PublishedModulesAreListedAndServedFromInsideTheirRoot)
{
    kiv::test::TempDir outside;
    writeFile(fs::path(outside.path()) / "hosts", "secret");
    // Declared before the brain, so the variable is in place when the brain starts and until it is
    // gone.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "published-token");
    RunningBrain running;
    auto root = fs::path(running.data.path()) / "published-modules";
    // Adds the token that running.get leaves out; the two are used side by side below to tell
    // refused from allowed requests.
    auto get = [&running](const std::string& target) {
        return running.request("GET", target, {}, "Authorization: Bearer published-token\r\n");
    };

    EXPECT_EQ(running.get("/v1/modules/published").status, 401);
    // No module has been written yet, and that must give an empty list, not an error.
    EXPECT_EQ(get("/v1/modules/published").body, R"({"published":[]})");
    writeFile(root / "app" / "s1" / "manifest.json", R"({"displayName":"App","files":["docs/README.md"]})");
    writeFile(root / "app" / "s1" / "docs" / "README.md", "# read me");
    fs::create_symlink(fs::path(outside.path()) / "hosts", root / "app" / "s1" / "link");

    auto listed = nlohmann::json::parse(get("/v1/modules/published/").body, nullptr, false);
    ASSERT_EQ(listed["published"].size(), 1u);
    EXPECT_EQ(listed["published"][0]["targetAppId"], "app");
    EXPECT_EQ(listed["published"][0]["publishedAt"], "s1");
    EXPECT_EQ(listed["published"][0]["fetchPath"], "/v1/modules/published/app/s1");
    // Agrees with the one entry in the manifest's files, not with the folder, which also holds the
    // manifest itself and a link.
    EXPECT_EQ(listed["published"][0]["fileCount"], 1);

    auto readme = get("/v1/modules/published/app/s1/file?path=docs/README.md");
    EXPECT_EQ(readme.status, 200);
    EXPECT_THAT(readme.raw, HasSubstr("Content-Type: text/plain\r\n"));
    EXPECT_EQ(readme.body, "# read me");

    // These are refused for how they are spelled: a climb, the same climb percent-encoded, and an
    // absolute path.
    for (const auto* bad : { "../x", "%2e%2e/x", "/etc/hosts" }) {
        auto answer = get(std::string("/v1/modules/published/app/s1/file?path=") + bad);
        EXPECT_EQ(answer.status, 403) << bad;
        EXPECT_EQ(answer.body, R"({"error":"bad path"})") << bad;
    }
    // Nothing in the spelling gives this one away; it is found out only when the link is resolved,
    // hence the different message.
    auto linked = get("/v1/modules/published/app/s1/file?path=link");
    EXPECT_EQ(linked.status, 403);
    EXPECT_EQ(linked.body, R"({"error":"path outside published root"})");
    EXPECT_EQ(get("/v1/modules/published/app/s9/manifest.json").body, R"({"error":"manifest not found"})");
    // Not one of the route's URLs: the chain goes on to the bare 404.
    EXPECT_EQ(running.get("/v1/modules/published/app/s1/c/manifest.json").status, 404);
}

} // namespace
} // namespace kiv::brain::test
