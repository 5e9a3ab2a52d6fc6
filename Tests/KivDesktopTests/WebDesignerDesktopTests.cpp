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
#include "KivBase/OutputFile.h"
#include "KivTestSupport/OutputArguments.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/Gallery/SiteLibraries.h"
#include "KivWebDesigner/SiteText.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

namespace kiv::desktop::test {
namespace {

// Follows one project through both views of it: the store, which keeps the whole record, and the
// gateway, whose copy of the same record has the password taken out.
TEST(WebDesignerDesktop, TheStoresProjectIsServedAtItsWebAddressWithoutItsSecrets)
{
    ShellProgram program;
    std::vector<std::string> noticed;
    bool onMainThread = true;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        std::string(webdesigner::WebDesignerStore::didChangeNotification), [&](const notify::Notification& notice) {
            // The flag is combined with its earlier value, so a single notice on another thread
            // makes it false for good, whatever later notices do.
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            noticed.push_back(notice.userInfo.value("projectID", ""));
        });

    auto& store = program.app->webDesigner().store();
    const auto project = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    ASSERT_TRUE(store.updateProject(project.id, [](webdesigner::WebProject& record) { record.meta.accessPassword = "flour-and-water"; }));
    // Creating and updating each announce themselves, so two notices are awaited, both naming the
    // same project. The wait is needed because they are delivered through the main thread's event
    // loop and not inside the calls above.
    ASSERT_TRUE(waitFor([&] { return noticed.size() == 2; }));
    EXPECT_EQ(noticed, (std::vector<std::string> { project.id, project.id }));
    EXPECT_TRUE(onMainThread);

    // The gateway answers once the brain, started on its own thread, is up.
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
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
    // Searching for part of the key as well as for the value shows that the field is left out
    // altogether, not sent empty or masked.
    EXPECT_EQ(record->body.find("access"), std::string::npos);
    // The store still has the password, so the field is dropped for serving and not from the
    // project itself.
    EXPECT_EQ(store.getProject(project.id)->meta.accessPassword, "flour-and-water");
}

// The local model server of a model that makes the site: it creates the
// project, then writes its page with the id it was given, then says so.
kiv::test::ReplyHandler modelBuildingTheBakerySite(std::mutex& mutex, std::vector<nlohmann::json>& requests)
{
    // Keeps no step counter of its own: the tool results already in the conversation tell how far
    // it has come. None means create the project, one means write the page, and two mean say the
    // closing sentence, so the exchange takes three requests that offer tools.
    return [&mutex, &requests](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::vector<std::string> results;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        // The model's warm-up offers no tools.
        const bool offered = body.contains("tools");
        if (offered) {
            // Requests are answered while the test runs, so the shared list is changed under the
            // mutex, and the test takes the same mutex before it reads.
            std::lock_guard lock(mutex);
            requests.push_back(body);
        }
        auto call = [](std::string name, nlohmann::json arguments) {
            return nlohmann::json { { "role", "assistant" }, { "content", "" },
                { "tool_calls", nlohmann::json::array({ { { "function", { { "name", name }, { "arguments", arguments } } } } }) } };
        };
        // The closing sentence is the default, so a request without tools gets it too and never a
        // tool call it could not carry out.
        nlohmann::json message = { { "role", "assistant" }, { "content", "Your bakery site is ready." } };
        if (offered && results.empty())
            message = call("web_project_create", { { "name", "Bakery" }, { "template", "Landing Page" } });
        else if (offered && results.size() == 1)
            message = call("web_file_write", { { "project_id", nlohmann::json::parse(results[0], nullptr, false).value("project_id", "") },
                                                 { "path", "index.html" }, { "content", "<h1>Rosa's Bakery</h1>" } });
        // The whole answer goes out as one line of newline-delimited JSON already marked done, so
        // the reader needs no further piece.
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

// Keeps the family's own names from a mixed catalogue, in the catalogue's order and with repeats.
// A tool registered twice would therefore show up in the size of the result.
std::vector<std::string> webDesignerToolsIn(const std::vector<brain::AnthropicTool>& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : tools)
        if (std::ranges::find(webdesigner::WebDesignerTools::toolNames, tool.name) != webdesigner::WebDesignerTools::toolNames.end())
            names.push_back(tool.name);
    return names;
}

// Reads the names from the request the model server received, which shows what the model was
// really offered and not what the program has registered.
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
    // The model must appear in the server's list of installed models under the same name that is
    // made active later.
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelBuildingTheBakerySite(mutex, requests));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    auto& toolHost = *brain->hostedServices().toolHost;
    // Written out by hand so that a tool added to or lost from the family's own table is noticed.
    // The first comparison below checks the catalogue's order against that table, and the sorted
    // one checks its members against these seventeen names, whose order here therefore does not
    // matter.
    const std::vector<std::string> built { "web_project_create", "web_project_list", "web_project_delete", "web_file_list", "web_file_read",
        "web_file_write", "web_file_delete", "web_screenshot", "web_template_list", "web_template_import", "web_template_import_url",
        "web_template_delete", "web_project_audit", "web_project_publish", "web_creation_list", "web_creation_inject", "web_gallery_create" };

    auto catalogue = gateway(*program.app, "GET", "/v1/tools");
    ASSERT_TRUE(catalogue);
    std::vector<std::string> listed;
    for (const auto& tool : nlohmann::json::parse(catalogue->body))
        if (std::ranges::find(webdesigner::WebDesignerTools::toolNames, tool.value("id", "")) != webdesigner::WebDesignerTools::toolNames.end())
            listed.push_back(tool.value("id", ""));
    // The family's tools stand in the order it registers them.
    EXPECT_EQ(listed, std::vector<std::string>(webdesigner::WebDesignerTools::toolNames.begin(), webdesigner::WebDesignerTools::toolNames.end()));
    auto sorted = built;
    std::ranges::sort(sorted);
    auto sortedListed = listed;
    std::ranges::sort(sortedListed);
    EXPECT_EQ(sortedListed, sorted);
    // Registering again leaves one of each; unloading takes them all; the
    // app coming forward brings them back.
    program.app->webDesigner().registerTools(toolHost);
    // The second registration must replace and not add, so the count stays at seventeen;
    // duplicates would give thirty-four.
    EXPECT_EQ(webDesignerToolsIn(toolHost.currentTools()).size(), built.size());
    WebDesignerAssembly::unregisterTools(toolHost);
    EXPECT_TRUE(webDesignerToolsIn(toolHost.currentTools()).empty());
    auto& appHost = program.app->shell().parts().appHost;
    // The boot guard is timed by the test's clock, so it is moved one second past the hold instead
    // of waiting. The activation comes after the guard has ended, since it is this activation that
    // has to bring the tools back.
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
    // One request for each step of the scripted model. Fewer would mean that a tool result was not
    // sent back, and the indexes used below rely on there being three.
    ASSERT_EQ(requests.size(), 3U);
    const auto offered = offeredTools(requests[0]);
    for (const char* name : { "web_project_create", "web_file_write" })
        EXPECT_NE(std::ranges::find(offered, name), offered.end()) << name;
    EXPECT_EQ(std::ranges::find(offered, "zuraziru"), offered.end());
    // Returns the last tool result in a request. The second request carries one result and the
    // third carries two, so the last one is that of the newest call.
    auto toolResult = [](const nlohmann::json& request) {
        std::string content;
        for (const auto& message : request["messages"])
            if (message.value("role", "") == "tool")
                content = message.value("content", "");
        return content;
    };
    const auto created = nlohmann::json::parse(toolResult(requests[1]));
    const auto id = created.value("project_id", "");
    // The length is checked before the id is built into the expected text and the address, so a
    // missing id fails here and not in a confusing comparison further down.
    ASSERT_EQ(id.size(), 8U);
    // Compares the exact text the model reads, with its keys in alphabetical order, and not merely
    // the parsed values.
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
    // Asks for the import while no tool result is in the conversation and closes as soon as there
    // is one, so the page is requested once per chat. The address is moved into the handler, which
    // outlives the call that made it.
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
    // The folder really exists in the home the program is given, so the refusal further down
    // concerns the place and not a missing folder.
    ASSERT_TRUE(base::createDirectories(userHome.path() + "/.ssh"));
    // A copy of the address goes into the screen, so the callback does not depend on the server
    // object.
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
    // Goes straight to the dispatcher, without a model or a chat, and parses the text the tool
    // returns. It reaches the same tools the chat uses, so both see one list of templates.
    auto call = [&](const std::string& name, nlohmann::json args) { return nlohmann::json::parse(tools.dispatch(name, args).text); };

    // The count before the import is what makes the later one meaningful: nine become ten, and the
    // newcomer is found at index 9, behind the others.
    EXPECT_EQ(call("web_template_list", nlohmann::json::object())["count"], 9);
    brain->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages",
            nlohmann::json::array({ { { "role", "user" }, { "content", "Save the landing page at " + site.url("/cafe") + " as a template for my site" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Saved it as a template."), std::string::npos) << answer->body;
    // A single request shows that the page is fetched once for the whole import, with no trial
    // fetch before it.
    EXPECT_EQ(site.requests().size(), 1U);
    auto listed = call("web_template_list", nlohmann::json::object());
    EXPECT_EQ(listed["count"], 10);
    // The id is derived from the name the model gave: lower case, with a hyphen for the blank. The
    // draft below is made by this id and takes its name from the template.
    EXPECT_EQ(listed["templates"][9]["id"], "cafe-rosa");
    EXPECT_EQ(listed["templates"][9]["source_url"], site.url("/cafe"));
    // The refusal repeats the path as it was typed, with the tilde not expanded, so the person's
    // home folder does not show up in what the model reads.
    EXPECT_EQ(call("web_template_import", { { "path", "~/.ssh" } })["error"], "import failed: path not allowed: ~/.ssh");
    // Three layers each add their part to the message: the tool, the fetcher, and the screen set
    // in the options above. Its last words are the screen's own, which shows that the tool asks
    // that screen.
    EXPECT_EQ(call("web_template_import_url", { { "url", "http://169.254.169.254/latest/meta-data" } })["error"],
        "import failed: SafeFetch: Blocked: not the test site")
        << "the screen is the program's";

    auto& store = program.app->webDesigner().store();
    auto draft = store.createDraftFromTemplate("cafe-rosa");
    EXPECT_EQ(draft.name, "Cafe Rosa");
    // Changing one colour in the record is enough to have the stylesheet written and linked; no
    // separate step is called here.
    ASSERT_TRUE(store.updateProject(draft.id, [](webdesigner::WebProject& record) { record.meta.backgroundColor = "#111111"; }));
    auto sheet = gateway(*program.app, "GET", "/web/" + draft.id + "/css/theme.css");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->status, 200);
    // The expected sheet comes from the function that makes it, given the background alone, so the
    // test checks that the settings reach the site without fixing the wording of the CSS.
    EXPECT_EQ(sheet->body, webdesigner::themeStylesheet({ .background = "#111111" }).value_or(""));
    auto index = gateway(*program.app, "GET", "/web/" + draft.id + "/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->body.find("<h1>Cafe Rosa</h1>"), std::string::npos) << index->body;
    auto link = index->body.find("href=\"css/theme.css\"");
    ASSERT_NE(link, std::string::npos) << index->body;
    // The text searched for above is 20 characters long, so this search starts directly behind the
    // first link. A second mention would mean that a rewrite adds a link instead of recognising
    // the one already there.
    EXPECT_EQ(index->body.find("css/theme.css", link + 20), std::string::npos);
    EXPECT_NE(index->body.find("<base href=\"http://127.0.0.1/\">"), std::string::npos);
}

// The creations list the program is handed, as the generators fill it.
class SeededCreations final : public webdesigner::CreationsSource {
public:
    // Returns a copy, so the program works on a snapshot. The list is filled before the program
    // starts, which is why no change has to be announced and the empty subscription is enough.
    std::vector<webdesigner::CreationItem> items() const override { return list; }
    Subscription onChange(std::function<void()>) override { return {}; }
    bool remove(std::string_view) override { return false; }
    std::vector<webdesigner::CreationItem> list;
};

// Two pictures and a song in the program's image library.
std::shared_ptr<SeededCreations> seededCreations(const std::string& library)
{
    auto creations = std::make_shared<SeededCreations>();
    const std::tuple<std::string, std::string, std::string> seeds[] = { { "7f3a09bc-sunset", "image/png", "sunset.png" },
        { "c1d2e3f4-harbour", "image/png", "harbour.png" }, { "a9b8c7d6-song", "audio/mpeg", "song.mp3" } };
    for (const auto& [id, type, file] : seeds) {
        webdesigner::CreationItem item;
        item.id = id;
        item.title = file;
        item.mediaType = type;
        item.filePath = library + "/" + file;
        item.backend = "flux";
        EXPECT_TRUE(base::createDirectories(library));
        // The bytes name their own file, so a copy found in a site can be traced to its source:
        // the song's copy must end in "song.mp3". They are not real pictures or sound.
        EXPECT_TRUE(base::writeFileAtomically(item.filePath, "\x89PNG bytes of " + file));
        creations->list.push_back(item);
    }
    return creations;
}

// The local model server of a model that makes a showroom of the user's
// creations for the project it is told about.
kiv::test::ReplyHandler modelBuildingAShowroom(std::string projectID, std::mutex& mutex, std::vector<std::string>& results)
{
    // Keeps the last tool result it sees and uses it both ways: while there is none it asks for
    // the gallery, and once there is one it passes the text to the test and closes. Later requests
    // in the same chat repeat the result, so the list may hold it more than once and the test
    // reads the first.
    return [projectID = std::move(projectID), &mutex, &results](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string result;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            if (message.value("role", "") == "tool")
                result = message.value("content", "");
        nlohmann::json message = { { "role", "assistant" }, { "content", "Your showroom is up." } };
        if (body.contains("tools") && result.empty())
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls",
                    nlohmann::json::array({ { { "function",
                        { { "name", "web_gallery_create" }, { "arguments", { { "project_id", projectID }, { "layout", "showroom" } } } } } } }) } };
        if (!result.empty()) {
            std::lock_guard lock(mutex);
            results.push_back(result);
        }
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

TEST(WebDesignerDesktop, AModelBuildsAShowroomOfTheUsersCreationsThatLoadsItsLibrariesFromTheSite)
{
    // Held outside the callback because the image library lies under the data folder, whose place
    // is first known from the options. The test and the program then share the same list.
    std::shared_ptr<SeededCreations> creations;
    ShellProgram program([&](DesktopOptions& options) {
        creations = seededCreations(*options.dataDirectory + "/Kiv/ImageLibrary");
        options.creations = creations;
    });
    auto& store = program.app->webDesigner().store();
    // The project is made before the model's handler, which has to be given its id.
    const auto project = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    std::mutex mutex;
    std::vector<std::string> results;
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelBuildingAShowroom(project.id, mutex, results));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    brain->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Put my creations into a web gallery on my site" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Your showroom is up."), std::string::npos) << answer->body;

    {
        // The lock has a block of its own, so it is released before the gateway requests that
        // follow.
        std::lock_guard lock(mutex);
        ASSERT_FALSE(results.empty());
        const auto built = nlohmann::json::parse(results.front(), nullptr, false);
        EXPECT_EQ(built.value("ok", false), true) << results.front();
        // No ids were passed in the call, so the whole list is taken, in the order it was seeded,
        // the song included.
        EXPECT_EQ(built["included_ids"], nlohmann::json({ "7f3a09bc-sunset", "c1d2e3f4-harbour", "a9b8c7d6-song" }));
        EXPECT_EQ(built["gallery_path"], "showroom.html");
    }
    auto cards = gateway(*program.app, "GET", "/web/" + project.id + "/assets/gallery/cards.json");
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->status, 200);
    EXPECT_EQ(nlohmann::json::parse(cards->body, nullptr, false).size(), 3U) << cards->body;
    auto song = gateway(*program.app, "GET", "/web/" + project.id + "/assets/gallery/a9b8c7d6-song/audio.mp3");
    ASSERT_TRUE(song);
    // The copy gets a fixed name inside a folder named after the creation's id, and its bytes are
    // those of the library's file.
    EXPECT_EQ(song->body, "\x89PNG bytes of song.mp3");

    auto page = gateway(*program.app, "GET", "/web/" + project.id + "/showroom.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The showroom writes the apostrophe as an entity, while the landing page in the first test of
    // this suite serves it bare. A search for the plain name would miss it here.
    EXPECT_NE(page->body.find("<h1>Rosa&#39;s Bakery</h1>"), std::string::npos);
    EXPECT_NE(page->body.find("href=\"assets/lib/three.module.min.js\""), std::string::npos);
    // The page's links are relative, so every library file has to be reachable under the project's
    // own address. The sizes are compared to catch a file that is served cut short or replaced by
    // an error page.
    for (const auto& file : webdesigner::siteLibraries()) {
        auto served = gateway(*program.app, "GET", "/web/" + project.id + "/" + std::string(file.path));
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200) << file.path;
        EXPECT_EQ(served->body.size(), file.bytes.size()) << file.path;
    }
    // The pages as written; the preview route adds a diagnostic overlay of its own when it serves them.
    for (const auto* name : { "showroom.html", "index.html" }) {
        // Read from disk and not through the gateway, since what is checked is the text the store
        // wrote.
        const auto written = base::readFile(store.projectDir(project.id) + "/" + name).value_or("");
        ASSERT_FALSE(written.empty()) << name;
        // Covers absolute addresses and those that begin with two slashes and borrow the page's
        // scheme, then the names of common script hosts wherever they occur, inside a script as
        // well as in an attribute.
        for (const auto* host : { "src=\"http", "href=\"http", "src=\"//", "href=\"//", "cdn", "unpkg", "jsdelivr", "esm.sh", "skypack" })
            EXPECT_EQ(written.find(host), std::string::npos) << name << " names " << host;
    }
}

// The desktop's own tools that write where their call says, walked from the
// running brain's catalogue as the desktop fills it: a file of the person's
// at the project path a call names is left byte for byte as it was and the
// refusal names it, unless the call asks to replace it.
TEST(WebDesignerDesktop, NoToolOfTheDesktopReplacesAFileOfThePersonsWhereItWasToldToWrite)
{
    std::shared_ptr<SeededCreations> creations;
    ShellProgram program([&](DesktopOptions& options) {
        creations = seededCreations(*options.dataDirectory + "/Kiv/ImageLibrary");
        options.creations = creations;
    });
    auto& store = program.app->webDesigner().store();
    const auto project = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto& toolHost = *program.app->brainHost().brain()->hostedServices().toolHost;
    // Values for the arguments a schema requires. The output argument is set separately in the
    // loop and must not depend on this table.
    const std::map<std::string, nlohmann::json> inputs { { "project_id", project.id }, { "creation_id", "7f3a09bc-sunset" } };
    const std::string persons = "the person's own bytes\n";

    std::set<std::string> walked;
    for (const auto& tool : toolHost.currentTools()) {
        if (std::ranges::find(webdesigner::WebDesignerTools::toolNames, tool.name) == webdesigner::WebDesignerTools::toolNames.end())
            continue;
        auto schema = nlohmann::json::parse(tool.inputSchema, nullptr, false);
        // A schema that cannot be parsed gives no properties, so the tool is passed over here; the
        // check on the walked set after the loop is what would notice a writing tool lost in that
        // way.
        auto properties = schema.is_object() ? schema.value("properties", nlohmann::json::object()) : nlohmann::json::object();
        for (const auto& [argument, property] : properties.items()) {
            if (!kiv::test::namesAnOutput(argument, property))
                continue;
            SCOPED_TRACE(tool.name + " " + argument);
            walked.insert(tool.name);
            nlohmann::json args = nlohmann::json::object();
            // Without its required arguments a tool could refuse before it came near the file, and
            // the file would be unchanged for the wrong reason. An argument with no prepared value
            // is therefore reported as a failure.
            for (const auto& required : schema.value("required", nlohmann::json::array())) {
                auto input = inputs.find(required.get<std::string>());
                if (input == inputs.end())
                    ADD_FAILURE() << "no input for the required " << required << ": add one so the walk reaches the tool's writing";
                else
                    args[input->first] = input->second;
            }
            // The name contains the tool's, so the tools do not meet in one file. It is relative
            // to the project, as the call expects, while the full path is used for writing and
            // reading it directly.
            const auto place = "persons-" + tool.name + ".html";
            const auto file = store.projectDir(project.id) + "/" + place;
            // Written anew for each argument, so every try starts from the same bytes whatever the
            // one before it did.
            ASSERT_TRUE(base::writeFileAtomically(file, persons));
            args[argument] = place;
            const auto answer = toolHost.currentDispatcher().dispatch(tool.name, args.get<brain::ToolArguments>()).text;
            // Comparing the whole content also catches a file that was added to or emptied. The
            // answer is printed with a failure, since it tells what the tool believed it did.
            EXPECT_EQ(base::readFile(file).value_or(""), persons) << answer;
            EXPECT_NE(answer.find(place), std::string::npos) << "the refusal names the file: " << answer;
            ASSERT_TRUE(properties.contains(base::replaceArgumentName)) << "the tool offers no way to replace the file";
            // The gallery names the layout its refusal holds for before the shared words.
            EXPECT_TRUE(properties.at(std::string(base::replaceArgumentName)).value("description", "").ends_with(base::replaceArgumentDescription))
                << properties.at(std::string(base::replaceArgumentName));
            EXPECT_NE(property.value("description", "").find(base::replaceArgumentName), std::string::npos)
                << "the output's description says when a file there is replaced";
        }
    }
    // The checks in the loop hold trivially when it finds nothing, so the exact set is compared: a
    // renamed argument or a changed schema that hides a tool from the walk fails here.
    EXPECT_EQ(walked, (std::set<std::string> { "web_creation_inject", "web_gallery_create" })) << "the walk found the writing tools where they are";

    // Asked to, the copy takes the file's place.
    const auto replaced = toolHost.currentDispatcher()
                              .dispatch("web_creation_inject",
                                  nlohmann::json({ { "project_id", project.id }, { "creation_id", "7f3a09bc-sunset" },
                                                     { "dest_path", "persons-web_creation_inject.html" }, { std::string(base::replaceArgumentName), true } })
                                      .get<brain::ToolArguments>())
                              .text;
    EXPECT_EQ(base::readFile(store.projectDir(project.id) + "/persons-web_creation_inject.html").value_or(""), "\x89PNG bytes of sunset.png") << replaced;
}

// The local model server of a model that copies the user's sunset into the
// project it is told about; it keeps every request that offers tools.
kiv::test::ReplyHandler modelCopyingTheSunset(std::string projectID, std::mutex& mutex, std::vector<nlohmann::json>& requests)
{
    // Names no destination, so the tool picks the path itself. The test fetches the copy under
    // "assets" with a name built from the first eight characters of the creation's id, "7f3a09bc",
    // and the picture's extension.
    return [projectID = std::move(projectID), &mutex, &requests](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        bool answered = false;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            answered = answered || message.value("role", "") == "tool";
        if (body.contains("tools")) {
            std::lock_guard lock(mutex);
            requests.push_back(body);
        }
        nlohmann::json message = { { "role", "assistant" }, { "content", "Your sunset is on the site." } };
        if (body.contains("tools") && !answered)
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls",
                    nlohmann::json::array({ { { "function",
                        { { "name", "web_creation_inject" },
                            { "arguments", { { "project_id", projectID }, { "creation_id", "7f3a09bc-sunset" } } } } } } }) } };
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

TEST(WebDesignerDesktop, StartUpRefreshesOnlyStaleShowroomsAndAModelPutsACreationIntoTheSite)
{
    std::shared_ptr<SeededCreations> creations;
    std::string library;
    // The options are filled in again when the program is relaunched, so the seeding is guarded:
    // the second start gets the same list and the library's files are not written again.
    ShellProgram program([&](DesktopOptions& options) {
        library = *options.dataDirectory + "/Kiv/ImageLibrary";
        if (!creations)
            creations = seededCreations(library);
        options.creations = creations;
    });
    ASSERT_TRUE(program.passSplash());
    auto& first = program.app->webDesigner().store();
    // Ids and the folder are copied out of the store now, because the relaunch replaces the
    // running program and the reference to its store must not be used afterwards.
    const auto stale = first.createProject("Rosa's Showroom", webdesigner::WebProjectTemplate::showroom3d).id;
    const auto plain = first.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    const auto projects = first.projectsDir();
    // The next start finds the plain page as the last one left it.
    program.app->webDesigner().cards().injectCardsInline(plain);
    const auto plainPage = projects + "/" + plain + "/index.html";
    // The modification time is kept instead of the content, since writing the same bytes again
    // would go unnoticed in a comparison of text.
    const auto plainBefore = std::filesystem::last_write_time(plainPage);
    const auto staleBefore = base::readFile(projects + "/" + stale + "/index.html").value_or("");
    // Makes sure the page really starts in the shape that needs refreshing; were it already
    // current, the wait below would prove nothing.
    ASSERT_NE(staleBefore.find("id=\"strip\""), std::string::npos);

    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    // Both signs are awaited together, as a page with the new shell but without its cards is not
    // finished. The file is read again on each try because the refresh runs on after the splash
    // has passed.
    ASSERT_TRUE(waitFor([&] {
        const auto page = base::readFile(projects + "/" + stale + "/index.html").value_or("");
        return webdesigner::WebGalleryService::showroomShellIsCurrent(page) && page.find("kiv-cards-data") != std::string::npos;
    }));
    auto refreshed = gateway(*program.app, "GET", "/web/" + stale + "/index.html");
    ASSERT_TRUE(refreshed);
    // Counts the blocks of card data, since a refresh that adds one without taking the old one out
    // would still show the right cards. The search resumes one character after each hit, so it
    // moves forward and ends.
    std::size_t blocks = 0;
    for (auto at = refreshed->body.find("id=\"kiv-cards-data\""); at != std::string::npos; at = refreshed->body.find("id=\"kiv-cards-data\"", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1U);
    EXPECT_NE(refreshed->body.find("<h1>Rosa&#39;s Showroom</h1>"), std::string::npos);
    // Checked after the stale page has been refreshed, so the start-up work has been seen to run
    // and has left the page that was in order untouched.
    EXPECT_EQ(std::filesystem::last_write_time(plainPage), plainBefore);

    std::mutex mutex;
    std::vector<nlohmann::json> requests;
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelCopyingTheSunset(plain, mutex, requests));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "put my sunset picture on my website" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Your sunset is on the site."), std::string::npos) << answer->body;
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(requests.empty());
        // Looks at the first request that offered tools, which is what the model had to choose
        // from before it called one.
        const auto offered = offeredTools(requests.front());
        for (const char* name : { "web_creation_list", "web_creation_inject", "web_file_write" })
            EXPECT_NE(std::ranges::find(offered, name), offered.end()) << name;
    }
    auto copy = gateway(*program.app, "GET", "/web/" + plain + "/assets/creation-7f3a09bc.png");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->status, 200);
    EXPECT_EQ(copy->body, "\x89PNG bytes of sunset.png");
}

// The local model server of a model that publishes the project it is told
// about under the name the user gave.
kiv::test::ReplyHandler modelPublishing(std::string projectID, std::mutex& mutex, std::vector<std::string>& results)
{
    // Sends both the project's id and the name the user asked for, and keeps the tool's result for
    // the test. The closing sentence follows any result, even a failed one, so the tests judge the
    // publishing by the kept result and not by the chat's answer.
    return [projectID = std::move(projectID), &mutex, &results](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string result;
        for (const auto& message : body.value("messages", nlohmann::json::array()))
            if (message.value("role", "") == "tool")
                result = message.value("content", "");
        nlohmann::json message = { { "role", "assistant" }, { "content", "Your bakery is live." } };
        if (body.contains("tools") && result.empty())
            message = { { "role", "assistant" }, { "content", "" },
                { "tool_calls",
                    nlohmann::json::array({ { { "function",
                        { { "name", "web_project_publish" },
                            { "arguments", { { "project_id", projectID }, { "pages_project_name", "bakery-site" } } } } } } }) } };
        if (!result.empty()) {
            std::lock_guard lock(mutex);
            results.push_back(result);
        }
        nlohmann::json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

TEST(WebDesignerDesktop, AChatPublishesTheBakerySiteThroughWranglerAndTheProjectRemembersWhere)
{
    kiv::test::TempDir tools;
    // A shell script takes the place of the command-line tool: it writes its arguments, one per
    // line, beside itself and prints the line in which the deployment's address is reported. The
    // mode 0755 is needed for it to be run as a program.
    ASSERT_TRUE(base::writeFileAtomically(tools.path() + "/wrangler",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.txt\"\n"
        "echo 'Deployment complete! Take a peek over at https://f00d.bakery-site.pages.dev'\n",
        0755));
    // The script's folder comes first in the search path, so it is found before an installed tool.
    // The system folders must follow, because the script itself calls dirname.
    ShellProgram program([&](DesktopOptions& options) { options.publishEnvironment = { { { "PATH", tools.path() + ":/usr/bin:/bin" } } }; });
    const auto project = program.app->webDesigner().store().createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage);
    std::mutex mutex;
    std::vector<std::string> results;
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", modelPublishing(project.id, mutex, results));
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    nlohmann::json turn = { { "model", kTestChatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "publish my bakery website as bakery-site" } } }) } };
    auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("Your bakery is live."), std::string::npos) << answer->body;
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(results.empty());
        const auto published = nlohmann::json::parse(results.front(), nullptr, false);
        EXPECT_EQ(published.value("ok", false), true) << results.front();
        // The address is not built from the project's name; it is picked out of the line the
        // script printed, whose "f00d" part appears nowhere else.
        EXPECT_EQ(published.value("deployment_url", ""), "https://f00d.bakery-site.pages.dev");
    }
    // The exact list fixes the order and number of arguments. The folder is given as "site",
    // relative to where the tool is run, and the name from the chat arrives as one argument.
    EXPECT_EQ(base::readFile(tools.path() + "/argv.txt").value_or(""),
        "pages\ndeploy\nsite\n--project-name=bakery-site\n--branch=main\n--commit-dirty=true\n");
    auto record = gateway(*program.app, "GET", "/web/" + project.id + "/project.json");
    ASSERT_TRUE(record);
    // Read through the gateway, so the remembered name is shown to be in the stored record and not
    // just in the tool's result.
    EXPECT_NE(record->body.find("\"pagesProjectName\": \"bakery-site\""), std::string::npos) << record->body;
}

// Deployments of a password-protected site are served by a stand-in on this
// machine: the Pages domain is "pages.localhost:<its port>" and every name
// under it reaches 127.0.0.1.
net::TargetScreen deploymentsOnThisMachine(std::uint16_t port)
{
    return [port](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        constexpr std::string_view scheme = "https://";
        if (!url.starts_with(scheme))
            return std::unexpected(std::string("only the deployments' stand-in is reachable"));
        auto rest = url.substr(scheme.size());
        auto host = std::string(rest.substr(0, rest.find_first_of(":/")));
        if (!host.ends_with(".pages.localhost"))
            return std::unexpected(std::string("only the deployments' stand-in is reachable"));
        return http::PinnedAddresses { .host = host, .port = port, .addresses = { "127.0.0.1" } };
    };
}

TEST(WebDesignerDesktop, AGatedSiteCountsAsPublishedOnlyWhenItsDeploymentAnswersWithTheGate)
{
    // Deployments are reached over https, so the server speaks TLS, and the program is given its
    // certificate authority through the options below; without that the connection could not be
    // verified.
    kiv::test::TestHttpServer deployed(kiv::test::Transport::tls);
    // This is the answer of a working gate: a visitor without the password is redirected to the
    // login page instead of getting the site.
    deployed.reply("GET", "/", { 303, { { "Location", "/login.html?next=%2F" }, { "Cache-Control", "no-store" } }, "" });
    const auto address = "https://f00d.pages.localhost:" + std::to_string(deployed.port());
    kiv::test::TempDir tools;
    // Lists every file under the folder the tool is started in and saves the list beside the
    // script, which shows what would be uploaded after the program's own working folder is gone.
    ASSERT_TRUE(base::writeFileAtomically(tools.path() + "/wrangler",
        "#!/bin/sh\nfind . -type f | sort > \"$(dirname \"$0\")/tree.txt\"\necho 'Deployment complete! Take a peek over at " + address + "'\n",
        0755));
    ShellProgram program([&](DesktopOptions& options) {
        options.publishEnvironment = { { { "PATH", tools.path() + ":/usr/bin:/bin" } } };
        // The port is part of the domain, so the addresses the program recognises match the one
        // the script prints.
        options.pagesDomain = "pages.localhost:" + std::to_string(deployed.port());
        options.pagesCAFile = deployed.caFile();
        options.outsideURLScreen = deploymentsOnThisMachine(deployed.port());
    });
    auto& store = program.app->webDesigner().store();
    const auto bakery = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    const auto rye = store.createProject("Rye Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    // Both projects have a password, so the two runs differ only in what the deployed site
    // answers.
    for (const auto& id : { bakery, rye })
        ASSERT_TRUE(store.updateProject(id, [](webdesigner::WebProject& record) { record.meta.accessPassword = "flour-and-water"; }));
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    std::mutex mutex;
    std::vector<std::string> results;
    // Sets the chat handler anew for each call, so the model names the project of that run. The
    // results pile up in one list, so the last one belongs to the call just made; a run that gave
    // none at the start returns null.
    auto publishThrough = [&](const std::string& id, const std::string& sentence) -> nlohmann::json {
        program.ollama.handle("POST", "/api/chat", modelPublishing(id, mutex, results));
        nlohmann::json turn = { { "model", kTestChatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } };
        auto answer = gateway(*program.app, "POST", "/v1/chat/stream", turn.dump());
        EXPECT_TRUE(answer && answer->body.find("Your bakery is live.") != std::string::npos);
        std::lock_guard lock(mutex);
        return results.empty() ? nlohmann::json() : nlohmann::json::parse(results.back(), nullptr, false);
    };

    const auto published = publishThrough(bakery, "publish my bakery website as bakery-site");
    EXPECT_EQ(published.value("ok", false), true) << published;
    EXPECT_EQ(published.value("deployment_url", ""), address);
    auto record = gateway(*program.app, "GET", "/web/" + bakery + "/project.json");
    ASSERT_TRUE(record);
    EXPECT_NE(record->body.find("\"pagesProjectName\": \"bakery-site\""), std::string::npos) << record->body;
    // Read before the second run, which writes the same file again.
    const auto tree = base::readFile(tools.path() + "/tree.txt").value_or("");
    // The function that guards the site lies beside the "site" folder and not in it, so it is
    // deployed as code and is not one of the pages. The login page lies inside, where visitors can
    // load it.
    EXPECT_NE(tree.find("./functions/_middleware.js"), std::string::npos) << tree;
    EXPECT_NE(tree.find("./site/login.html"), std::string::npos) << tree;
    // The preview shows the login page but never the functions that hold the gate's secret.
    EXPECT_EQ(gateway(*program.app, "GET", "/web/" + bakery + "/login.html")->status, 200);
    auto middleware = gateway(*program.app, "GET", "/web/" + bakery + "/functions/_middleware.js");
    ASSERT_TRUE(middleware);
    EXPECT_EQ(middleware->status, 404);

    // From here on the deployment serves its page to anyone, although the project has a password.
    // The upload itself still reports success, so only asking the site can reveal it.
    deployed.reply("GET", "/", { 200, { { "Content-Type", "text/html" } }, "<h1>Rye Bakery</h1>" });
    const auto exposed = publishThrough(rye, "publish my rye bakery website as bakery-site");
    // The default is true, so a result without the field fails the check instead of passing as a
    // refusal.
    EXPECT_EQ(exposed.value("ok", true), false) << exposed;
    EXPECT_NE(exposed.value("error", "").find("password gate"), std::string::npos) << exposed;
    // A publish that is not accepted leaves no trace in the record, neither the name nor the
    // address, so the project does not claim to be online.
    EXPECT_FALSE(store.getProject(rye)->meta.pagesProjectName);
    EXPECT_FALSE(store.getProject(rye)->meta.lastDeployURL);
}

} // namespace
} // namespace kiv::desktop::test
