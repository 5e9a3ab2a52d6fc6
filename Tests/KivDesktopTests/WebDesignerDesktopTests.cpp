// The web designer's project store in the running desktop: a project it
// makes is served by the program's own gateway, its secrets never reach the
// served record, and its change notice arrives on the main thread.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivBase/Files.h"
#include "KivWebDesigner/SiteText.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace kiv::desktop::test {
namespace {

TEST(WebDesignerDesktop, TheStoresProjectIsServedAtItsWebAddressWithoutItsSecrets)
{
    ShellProgram program;
    std::vector<std::string> noticed;
    bool onMainThread = true;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        std::string(webdesigner::WebDesignerStore::didChangeNotification), [&](const notify::Notification& notice) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            noticed.push_back(notice.userInfo.value("projectID", ""));
        });

    auto& store = program.app->webDesigner().store();
    const auto project = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    ASSERT_TRUE(store.updateProject(project.id, [](webdesigner::WebProject& record) { record.meta.accessPassword = "flour-and-water"; }));
    ASSERT_TRUE(waitFor([&] { return noticed.size() == 2; }));
    EXPECT_EQ(noticed, (std::vector<std::string> { project.id, project.id }));
    EXPECT_TRUE(onMainThread);

    auto page = gateway(*program.app, "GET", "/web/" + project.id + "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Rosa's Bakery</h1>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("Get started"), std::string::npos);

    auto record = gateway(*program.app, "GET", "/web/" + project.id + "/project.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, 200);
    EXPECT_NE(record->body.find("\"name\": \"Rosa's Bakery\""), std::string::npos) << record->body;
    EXPECT_EQ(record->body.find("flour-and-water"), std::string::npos);
    EXPECT_EQ(record->body.find("access"), std::string::npos);
    EXPECT_EQ(store.getProject(project.id)->meta.accessPassword, "flour-and-water");
}

// The local model server of a model that makes the site: it creates the
// project, then writes its page with the id it was given, then says so.
kiv::test::ReplyHandler modelBuildingTheBakerySite(std::mutex& mutex, std::vector<nlohmann::json>& requests)
{
    return [&mutex, &requests](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::vector<std::string> results;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        // The model's warm-up offers no tools.
        const bool offered = body.contains("tools");
        if (offered) {
            std::lock_guard lock(mutex);
            requests.push_back(body);
        }
        auto call = [](std::string name, nlohmann::json arguments) {
            return nlohmann::json { { "role", "assistant" }, { "content", "" },
                { "tool_calls", nlohmann::json::array({ { { "function", { { "name", name }, { "arguments", arguments } } } } }) } };
        };
        nlohmann::json message = { { "role", "assistant" }, { "content", "Your bakery site is ready." } };
        if (offered && results.empty())
            message = call("web_project_create", { { "name", "Bakery" }, { "template", "Landing Page" } });
        else if (offered && results.size() == 1)
            message = call("web_file_write", { { "project_id", nlohmann::json::parse(results[0], nullptr, false).value("project_id", "") },
                                                 { "path", "index.html" }, { "content", "<h1>Rosa's Bakery</h1>" } });
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

std::vector<std::string> webDesignerToolsIn(const std::vector<brain::AnthropicTool>& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : tools)
        if (std::ranges::find(webdesigner::WebDesignerTools::toolNames, tool.name) != webdesigner::WebDesignerTools::toolNames.end())
            names.push_back(tool.name);
    return names;
}

std::vector<std::string> offeredTools(const nlohmann::json& request)
{
    std::vector<std::string> names;
    for (const auto& tool : request.value("tools", nlohmann::json::array()))
        names.push_back(tool["function"].value("name", ""));
    return names;
}

TEST(WebDesignerDesktop, AChatAskingForABakeryWebsiteMakesTheSiteThroughTheModelsToolCalls)
{
    ShellProgram program;
    std::mutex mutex;
    std::vector<nlohmann::json> requests;
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelBuildingTheBakerySite(mutex, requests));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    auto& toolHost = *brain->hostedServices().toolHost;
    const std::vector<std::string> built { "web_project_create", "web_project_list", "web_project_delete", "web_file_list", "web_file_read",
        "web_file_write", "web_file_delete", "web_screenshot", "web_template_list", "web_template_import", "web_template_import_url",
        "web_template_delete", "web_project_audit" };

    auto catalogue = gateway(*program.app, "GET", "/v1/tools");
    ASSERT_TRUE(catalogue);
    std::vector<std::string> listed;
    for (const auto& tool : nlohmann::json::parse(catalogue->body))
        if (std::ranges::find(webdesigner::WebDesignerTools::toolNames, tool.value("id", "")) != webdesigner::WebDesignerTools::toolNames.end())
            listed.push_back(tool.value("id", ""));
    auto sorted = built;
    std::ranges::sort(sorted);
    EXPECT_EQ(listed, sorted);
    // Registering again leaves one of each; unloading takes them all; the
    // app coming forward brings them back.
    program.app->webDesigner().registerTools(toolHost);
    EXPECT_EQ(webDesignerToolsIn(toolHost.currentTools()).size(), built.size());
    WebDesignerAssembly::unregisterTools(toolHost);
    EXPECT_TRUE(webDesignerToolsIn(toolHost.currentTools()).empty());
    auto& appHost = program.app->shell().parts().appHost;
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));
    appHost.activate("ai.qavo.apps.webdesigner");
    ASSERT_TRUE(waitFor([&] { return webDesignerToolsIn(toolHost.currentTools()).size() == built.size(); }));

    brain->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "build me a website for my bakery" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Your bakery site is ready."), std::string::npos) << answer->body;

    std::lock_guard lock(mutex);
    ASSERT_EQ(requests.size(), 3U);
    const auto offered = offeredTools(requests[0]);
    for (const char* name : { "web_project_create", "web_file_write" })
        EXPECT_NE(std::ranges::find(offered, name), offered.end()) << name;
    EXPECT_EQ(std::ranges::find(offered, "zuraziru"), offered.end());
    auto toolResult = [](const nlohmann::json& request) {
        std::string content;
        for (const auto& message : request["messages"])
            if (message.value("role", "") == "tool")
                content = message.value("content", "");
        return content;
    };
    const auto created = nlohmann::json::parse(toolResult(requests[1]));
    const auto id = created.value("project_id", "");
    ASSERT_EQ(id.size(), 8U);
    EXPECT_EQ(toolResult(requests[1]), R"({"name":"Bakery","ok":true,"project_id":")" + id + R"(","root_file":"index.html","template":"Landing Page"})");
    EXPECT_EQ(nlohmann::json::parse(toolResult(requests[2])).value("ok", false), true) << toolResult(requests[2]);

    auto page = gateway(*program.app, "GET", "/web/" + id + "/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<h1>Rosa's Bakery</h1>"), std::string::npos) << page->body;
}

// The local model server of a model that pulls a page as a template.
kiv::test::ReplyHandler modelPullingATemplate(std::string url)
{
    return [url = std::move(url)](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        bool answered = false;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            answered = answered || message.value("role", "") == "tool";
        nlohmann::json message = { { "role", "assistant" }, { "content", "Saved it as a template." } };
        if (body.contains("tools") && !answered)
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls",
                    nlohmann::json::array({ { { "function",
                        { { "name", "web_template_import_url" }, { "arguments", { { "url", url }, { "name", "Cafe Rosa" } } } } } } }) } };
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

TEST(WebDesignerDesktop, TemplatesComeFromAScreenedPageDraftsTakeTheirNameAndSettingsRewriteTheSite)
{
    kiv::test::TestHttpServer site;
    site.reply("GET", "/cafe", { 200, { { "Content-Type", "text/html" } }, "<html><head><title>Cafe</title></head><body><h1>Cafe Rosa</h1></body></html>" });
    kiv::test::TempDir userHome;
    ASSERT_TRUE(base::createDirectories(userHome.path() + "/.ssh"));
    const auto admitted = site.baseUrl();
    ShellProgram program([&](DesktopOptions& options) {
        options.homeDirectory = userHome.path();
        // Only the stand-in site may be fetched.
        options.outsideURLScreen = [admitted](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            if (url.starts_with(admitted))
                return std::nullopt;
            return std::unexpected(std::string("Blocked: not the test site"));
        };
    });
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelPullingATemplate(site.url("/cafe")));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    auto& tools = brain->hostedServices().toolHost->currentDispatcher();
    auto call = [&](const std::string& name, nlohmann::json args) { return nlohmann::json::parse(tools.dispatch(name, args).text); };

    EXPECT_EQ(call("web_template_list", nlohmann::json::object())["count"], 9);
    brain->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages",
            nlohmann::json::array({ { { "role", "user" }, { "content", "Save the landing page at " + site.url("/cafe") + " as a template for my site" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Saved it as a template."), std::string::npos) << answer->body;
    EXPECT_EQ(site.requests().size(), 1U);
    auto listed = call("web_template_list", nlohmann::json::object());
    EXPECT_EQ(listed["count"], 10);
    EXPECT_EQ(listed["templates"][9]["id"], "cafe-rosa");
    EXPECT_EQ(listed["templates"][9]["source_url"], site.url("/cafe"));
    EXPECT_EQ(call("web_template_import", { { "path", "~/.ssh" } })["error"], "import failed: path not allowed: ~/.ssh");
    EXPECT_EQ(call("web_template_import_url", { { "url", "http://169.254.169.254/latest/meta-data" } })["error"],
        "import failed: SafeFetch: Blocked: not the test site")
        << "the screen is the program's";

    auto& store = program.app->webDesigner().store();
    auto draft = store.createDraftFromTemplate("cafe-rosa");
    EXPECT_EQ(draft.name, "Cafe Rosa");
    ASSERT_TRUE(store.updateProject(draft.id, [](webdesigner::WebProject& record) { record.meta.backgroundColor = "#111111"; }));
    auto sheet = gateway(*program.app, "GET", "/web/" + draft.id + "/css/theme.css");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->status, 200);
    EXPECT_EQ(sheet->body, webdesigner::themeStylesheet({ .background = "#111111" }).value_or(""));
    auto index = gateway(*program.app, "GET", "/web/" + draft.id + "/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->body.find("<h1>Cafe Rosa</h1>"), std::string::npos) << index->body;
    auto link = index->body.find("href=\"css/theme.css\"");
    ASSERT_NE(link, std::string::npos) << index->body;
    EXPECT_EQ(index->body.find("css/theme.css", link + 20), std::string::npos);
    EXPECT_NE(index->body.find("<base href=\"http://127.0.0.1/\">"), std::string::npos);
}

} // namespace
} // namespace kiv::desktop::test
