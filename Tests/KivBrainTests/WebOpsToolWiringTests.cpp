// The web tools as the running program offers them: listed by the gateway
// unless local-only mode is on, offered when the user asks the web or for
// download counts, and a search that reaches the results page and hands its
// list back to the model; with the program's own screen, a fetch of this
// machine is refused before anything is sent.

#include "FakeOllamaChat.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningBrain.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace kiv::brain::test::webopswiring {
namespace {

using kiv::test::TestHttpServer;
using kiv::test::Transport;
using Verdict = std::expected<std::optional<http::PinnedAddresses>, std::string>;

const std::vector<std::string> webTools { "web_search", "web_fetch", "github_release_stats" };
// The names a search turn may carry beside the web_ ones. The search test wants at least one of
// them and accepts no other name without that prefix.
const std::set<std::string> memoryTools { "zuz_recall", "memory_recall", "memory_search" };

// One result that needs three kinds of decoding: the real address sits percent-encoded in the uddg
// parameter of a redirect link, the title has a nested bold tag, and the snippet holds HTML
// entities.
constexpr std::string_view resultsPage = R"(<html><body><div id="links">
<div class="result results_links results_links_deep web-result"><h2><a rel="nofollow" class="result__a"
 href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fbread.example%2Fstarter&amp;rut=1a2b">Feeding a <b>sourdough starter</b></a></h2>
<a class="result__snippet" href="//duckduckgo.com/l/?uddg=x">Feed it flour &amp; water &quot;daily&quot;.</a></div>
</div></body></html>)";

constexpr std::string_view listedResults = "Web search results for query:\n\n[1] Feeding a sourdough starter\n"
                                           "Feed it flour & water \"daily\".\nURL: https://bread.example/starter\n\n";

std::vector<nlohmann::json> chatRequests(const TestHttpServer& ollama)
{
    std::vector<nlohmann::json> bodies;
    for (const auto& request : ollama.requests()) {
        // With exceptions off, a body that is not JSON becomes a discarded value instead of
        // throwing, and the is_object check below leaves it out.
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target == "/api/chat" && body.is_object())
            bodies.push_back(std::move(body));
    }
    return bodies;
}

std::vector<std::string> offeredTools(const nlohmann::json& body)
{
    // A request without a tools field gives an empty list, so a count over it is 0 and the
    // expectation fails with a message rather than an exception.
    std::vector<std::string> names;
    for (const auto& tool : body.value("tools", nlohmann::json::array()))
        names.push_back(tool["function"].value("name", ""));
    return names;
}

// The model requests of the turn that answers `sentence`, in order.
std::vector<nlohmann::json> turnRequests(const TestHttpServer& ollama, std::string_view sentence)
{
    std::vector<nlohmann::json> turn;
    for (auto& body : chatRequests(ollama)) {
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            // A substring match, so the request is still found if the user's message reaches the
            // model with other text around the sentence.
            if (message.value("role", "") == "user" && message.value("content", "").find(sentence) != std::string::npos) {
                turn.push_back(body);
                // Adds a request once even when several of its user messages hold the sentence.
                break;
            }
        }
    }
    return turn;
}

// The tool results of the first model request that carried any: the one
// that followed the tool call.
std::vector<std::string> firstToolResults(const TestHttpServer& ollama)
{
    // Stops at the first request with tool messages. A later request can repeat the same messages
    // as history, and gathering from all of them would count one result twice.
    for (const auto& body : chatRequests(ollama)) {
        std::vector<std::string> results;
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        }
        if (!results.empty())
            return results;
    }
    // With no tool result at all the caller compares against an empty list, which fails the
    // expectation cleanly.
    return {};
}

// The body names no tools of its own, so whatever offeredTools finds in the model request was put
// there by the brain.
nlohmann::json userTurn(std::string_view text)
{
    return { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

// GitHub's command line on PATH, which the release report runs: a brain
// offers that tool only where the program is installed and starts (it says
// its version, as gh does).
struct StandInGitHubCLI {
    StandInGitHubCLI()
    {
        // Only --version succeeds; any other call prints to stderr and exits 1, so the tool can be
        // offered without a network. The stream is a temporary that closes at the end of this
        // statement, so the script is complete on disk before its permissions change.
        std::ofstream(folder.file("gh")) << "#!/bin/sh\n[ \"$1\" = --version ] && echo 'gh version 2.23.0' && exit 0\n"
                                            "echo 'gh: no network here' >&2\nexit 1\n";
        // Adds the execute bit, without which the script could not be started from PATH.
        std::filesystem::permissions(folder.file("gh"), std::filesystem::perms::owner_all);
    }
    // The order of these three members matters. The folder must exist and the old PATH must be
    // read before the last member replaces PATH, and all three are initialised before the
    // constructor body writes the script. Destruction runs the other way, so the PATH override
    // goes before the folder it names.
    kiv::test::TempDir folder;
    const char* inherited = std::getenv("PATH");
    // The folder comes first so that this gh is found ahead of an installed one. The old PATH is
    // kept behind it, with a plain default when the variable is unset.
    kiv::test::ScopedEnv path { "PATH", folder.path() + ":" + (inherited ? inherited : "/usr/bin:/bin") };
};

bool listsTool(RunningBrain& running, std::string_view name)
{
    auto tools = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    return std::ranges::any_of(tools, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; });
}

TEST(WebOpsToolWiringTest, TheGatewayListsTheWebToolsUnlessLocalOnlyModeIsOn)
{
    // Shared by both brains below, so a missing release tool in the second cannot be put down to a
    // missing gh.
    StandInGitHubCLI gh;
    {
        // The inner scope ends this brain before the local-only one starts.
        RunningBrain running;
        for (const auto& tool : webTools)
            EXPECT_TRUE(listsTool(running, tool)) << tool;
        // The web designer's page pictures need the desktop's web engine.
        for (const char* tool : { "web_screenshot", "web_project_audit" })
            EXPECT_FALSE(listsTool(running, tool)) << tool;
    }
    RunningBrain localOnly({ .adjust = [](BrainOptions& options) {
        // Written through the adjust hook into the settings file of this brain's own directory.
        // The lambda returns nothing, as ASSERT_TRUE requires.
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
    } });
    for (const auto& tool : webTools)
        EXPECT_FALSE(listsTool(localOnly, tool)) << tool;
    // Ties the absence to the setting: the tool would also be missing if gh had not been found,
    // and the list alone cannot tell the two apart.
    EXPECT_TRUE(localOnly.waitForLog("[ToolBoot] Skipping GitHub release stats tool — kiv.localOnlyMode is ON"));
}

TEST(WebOpsToolWiringTest, ASearchTurnReachesTheResultsPageAndHandsTheListToTheModel)
{
    TestHttpServer results { Transport::tls };
    // Registered by path alone, while the request it answers also carries a query string.
    results.reply("GET", "/html/", { .headers = { { "Content-Type", "text/html" } }, .body = std::string(resultsPage) });
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) {
            brain.ollama.handle("POST", "/api/chat", ollamaCallingTool("web_search", { { "query", "sourdough starter" } }, "Feed it daily."));
        },
        .adjust = [&results](BrainOptions& options) {
            options.webSearch.resultsOrigin = results.baseUrl();
            options.webSearch.resultsCAFile = results.caFile();
            // The verdict has two layers: an error refuses the address with a reason, while
            // success may carry addresses to pin. An empty optional therefore means allowed with
            // nothing pinned.
            options.webSearch.fetchScreen = [origin = results.baseUrl()](std::string_view url) -> Verdict {
                // The slash is part of the comparison so that a longer port does not match: an
                // origin ending in :4443 must not admit one ending in :44431.
                if (url.starts_with(origin + "/"))
                    return std::nullopt;
                return std::unexpected(std::string("Blocked: only the stand-in results host"));
            };
        } });

    // Serves twice: its wording makes the brain offer the web tools, and its exact text picks this
    // turn's requests out of everything the model server received.
    constexpr std::string_view sentence = "search the web for sourdough starter tips";
    running.chat(userTurn(sentence));
    auto turn = turnRequests(running.ollama, sentence);
    ASSERT_FALSE(turn.empty());

    auto offered = offeredTools(turn.front());
    // Counted rather than looked up, so a tool offered twice fails as well.
    EXPECT_EQ(std::ranges::count(offered, "web_search"), 1);
    EXPECT_EQ(std::ranges::count(offered, "web_fetch"), 1);
    // Keeps tools of other kinds out of a web question; a name from outside the two groups is
    // printed on failure.
    for (const auto& name : offered)
        EXPECT_TRUE(name.starts_with("web_") || memoryTools.contains(name)) << name;
    EXPECT_TRUE(std::ranges::any_of(offered, [](const std::string& name) { return memoryTools.contains(name); }));

    auto asked = results.requests();
    // One tool call costs one request. A retry or a second results page would show up here.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    // The space in the query must go out as %20, not as a plus sign.
    EXPECT_EQ(asked[0].target, "/html/?q=sourdough%20starter");
    EXPECT_EQ(asked[0].header("User-Agent"), "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
    EXPECT_EQ(firstToolResults(running.ollama), std::vector<std::string> { std::string(listedResults) });
}

// The search engine refusing: the model reads whose refusal it was and its
// status, and the client learns the call failed and why.
TEST(WebOpsToolWiringTest, AFailedSearchStreamsAsAFailedCallWithItsSentence)
{
    TestHttpServer results { Transport::tls };
    results.reply("GET", "/html/", { .status = 503, .headers = { { "Content-Type", "text/plain" } }, .body = "busy" });
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) {
            brain.ollama.handle("POST", "/api/chat", ollamaCallingTool("web_search", { { "query", "sourdough starter" } }, "I found nothing."));
        },
        .adjust = [&results](BrainOptions& options) {
            options.webSearch.resultsOrigin = results.baseUrl();
            options.webSearch.resultsCAFile = results.caFile();
        } });

    std::vector<nlohmann::json> finishes;
    // The chat call returns the events the client saw. Reading type with a default lets events
    // without one pass by unharmed.
    for (auto& event : running.chat(userTurn("search the web for sourdough starter tips"))) {
        if (event.value("type", "") == "tool_finish")
            finishes.push_back(std::move(event));
    }
    // The same sentence must reach both the client, as the error, and the model, as the tool
    // result. It names the address without its query string and puts the search words at the end.
    const std::string said
        = "Web search failed: the server at " + results.url("/html/") + " answered HTTP 503 Service Unavailable, so nothing was found for: sourdough starter";
    ASSERT_EQ(finishes.size(), 1u) << nlohmann::json(finishes).dump();
    // Compared as a whole object, so an extra or missing field in the event fails too.
    EXPECT_EQ(finishes[0], (nlohmann::json { { "type", "tool_finish" }, { "name", "web_search" }, { "isError", true }, { "error", said } }));
    EXPECT_EQ(firstToolResults(running.ollama), std::vector<std::string> { said });
}

TEST(WebOpsToolWiringTest, ADownloadCountQuestionIsOfferedTheReleaseReport)
{
    // Must come before the brain, which looks for gh on the PATH it starts with.
    StandInGitHubCLI gh;
    // The scripted model answers in plain text and calls nothing: only the offer is under test,
    // and the release report itself never runs.
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("Let me check.")); } });
    constexpr std::string_view sentence = "how many downloads did acme/widget get";
    running.chat(userTurn(sentence));
    auto turn = turnRequests(running.ollama, sentence);
    ASSERT_FALSE(turn.empty());
    auto offered = offeredTools(turn.front());
    EXPECT_EQ(std::ranges::count(offered, "github_release_stats"), 1) << turn.front().value("tools", nlohmann::json()).dump();
}

TEST(WebOpsToolWiringTest, WithTheProgramsOwnScreenAFetchOfThisMachineIsRefusedUnsent)
{
    TestHttpServer local;
    local.reply("GET", "/", { .body = "<p>private</p>" });
    // A live server with a real port and a ready answer. If the screen let the address through,
    // the request would succeed and be recorded, so the empty request list below is real evidence.
    const std::string url = "http://127.0.0.1:" + std::to_string(local.port()) + "/";
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [url](RunningBrain& brain) {
            brain.ollama.handle("POST", "/api/chat", ollamaCallingTool("web_fetch", { { "url", url } }, "I could not read it."));
        } });

    const std::string sentence = "Look up what this page says: " + url;
    running.chat(userTurn(sentence));
    // The first prefix comes from the fetch tool and the second from the screen. For a literal
    // address the host and the address it resolves to are the same text.
    EXPECT_EQ(firstToolResults(running.ollama),
        std::vector<std::string> { "Fetch blocked: Blocked: 127.0.0.1 resolves to private IP 127.0.0.1 (SSRF protection)" });
    EXPECT_TRUE(local.requests().empty());
    EXPECT_TRUE(running.waitForLog("SSRF: initial URL blocked: Blocked: 127.0.0.1"));
}

namespace {

// The internal addresses the fetch screen must refuse, each also behind a
// name of its own ("internal-<n>.example"); "pages.example" and
// "public.example" are public hosts.
const std::vector<std::string> internalAddresses { "100.100.100.100", "100.64.0.1", "198.18.0.1", "64:ff9b:1::7f00:1", "fec0::1",
    "::ffff:100.100.100.100", "0.1.2.3", "10.0.0.1", "127.0.0.1", "169.254.169.254", "172.16.0.1", "192.0.0.1", "192.168.1.1", "224.0.0.1",
    "255.255.255.255", "::", "::1", "fd00::1", "fe80::1", "ff02::1", "::7f00:1", "2002:6440:1::", "64:ff9b::a9fe:a9fe" };

std::string internalName(std::size_t index)
{
    return "internal-" + std::to_string(index) + ".example";
}

// Answers without DNS, in three steps: a literal address stays itself, an internal name gives the
// listed address of its index, and any other host counts as public.
class FixedAnswerResolver final : public ssrf::Resolver {
public:
    Expected<std::vector<ssrf::IPAddress>> resolve(const std::string& host) const override
    {
        if (auto literal = ssrf::IPAddress::parse(host))
            return std::vector<ssrf::IPAddress> { *literal };
        for (std::size_t index = 0; index < internalAddresses.size(); ++index) {
            if (host == internalName(index))
                return std::vector<ssrf::IPAddress> { *ssrf::IPAddress::parse(internalAddresses[index]) };
        }
        // Covers pages.example and public.example. The screen judges this public address, but the
        // connection goes elsewhere because the test's screen replaces it afterwards.
        return std::vector<ssrf::IPAddress> { ssrf::IPAddress::v4(93, 184, 216, 34) };
    }
};

std::string refusal(const std::string& host, const std::string& address)
{
    if (address.find(':') != std::string::npos)
        return "Blocked: " + host + " resolves to private IPv6 address (SSRF protection)";
    return "Blocked: " + host + " resolves to private IP " + address + " (SSRF protection)";
}

// Dispatches the tool directly, with no model or chat turn in between. Refusals and fetched pages
// both come back as the text, so callers tell them apart by wording.
std::string fetchTool(RunningBrain& running, const std::string& url)
{
    kiv::brain::ToolArguments args { { "url", url } };
    return running.brain->context().tools->toolHost->currentDispatcher().dispatch("web_fetch", args).text;
}

} // namespace

// Each internal address is tried four ways: as a literal, behind a name, and as the target of a
// redirect in both forms. The public fetches at the end show that the screen does not simply
// refuse everything.
TEST(WebOpsToolWiringTest, EveryInternalRangeIsRefusedAsTheTargetAndBehindARedirectWhilePublicOnesAreFetched)
{
    TestHttpServer listener;
    const auto port = std::to_string(listener.port());
    listener.handle("GET", "/hop/*", [port](const kiv::test::ReceivedRequest& request) {
        auto to = request.target.substr(std::string_view("/hop/").size());
        return kiv::test::ScriptedReply { .status = 302, .headers = { { "Location", "http://" + to + ":" + port + "/page" } } };
    });
    listener.reply("GET", "/page", { .body = "<p>the page</p>" });
    // Declared before the brain so that it is destroyed after it; the screen built from it is used
    // for as long as the brain fetches.
    FixedAnswerResolver resolver;
    RunningBrain running({ .adjust = [&resolver](BrainOptions& options) {
        options.webSearch.fetchScreen = [guard = ssrf::fetchScreen(resolver)](std::string_view url) -> Verdict {
            auto verdict = guard(url);
            if (!verdict || !*verdict)
                return verdict;
            // Whatever the guard lets through is sent to the stand-in, so a
            // hop it wrongly passed would be seen there.
            auto pinned = **verdict;
            // Only the address to connect to changes. The host in the URL stays as it was, so
            // public.example reaches the listener on this machine after being judged by its public
            // address.
            pinned.addresses = { "127.0.0.1" };
            return pinned;
        };
    } });

    for (std::size_t index = 0; index < internalAddresses.size(); ++index) {
        const auto& address = internalAddresses[index];
        // An IPv6 literal needs brackets in a URL, where a colon also introduces the port. The
        // refusal sentence is still expected with the bare address.
        const auto literal = address.find(':') == std::string::npos ? address : "[" + address + "]";
        EXPECT_EQ(fetchTool(running, "http://" + literal + ":" + port + "/page"), "Fetch blocked: " + refusal(address, address));
        const auto name = internalName(index);
        EXPECT_EQ(fetchTool(running, "http://" + name + ":" + port + "/page"), "Fetch blocked: " + refusal(name, address));
        // The first hop is public and is sent; the refusal has to come from screening the
        // redirect's target again.
        EXPECT_EQ(fetchTool(running, "http://pages.example:" + port + "/hop/" + name),
            "Fetch blocked: redirect to " + name + " refused: " + refusal(name, address));
        // Matched in part, which leaves open how the redirect message spells a literal host, with
        // or without brackets.
        EXPECT_THAT(fetchTool(running, "http://pages.example:" + port + "/hop/" + literal), testing::HasSubstr(" refused: " + refusal(address, address)));
    }
    // Taken before the public fetches below, which do ask for /page and would upset both checks.
    auto requests = listener.requests();
    // Per address, the two direct fetches leave no trace and the two redirecting ones leave their
    // first hop: 23 addresses make 46 requests.
    EXPECT_EQ(requests.size(), 2 * internalAddresses.size()) << "only the redirecting first hops";
    EXPECT_TRUE(std::ranges::none_of(requests, [](const auto& request) { return request.target == "/page"; }));

    EXPECT_THAT(fetchTool(running, "http://pages.example:" + port + "/hop/public.example"), testing::HasSubstr("the page"));
    EXPECT_THAT(fetchTool(running, "http://public.example:" + port + "/page"), testing::HasSubstr("the page"));
}

} // namespace
} // namespace kiv::brain::test::webopswiring
