// The web designer's page pictures in the running desktop: the screenshot
// renderer in Qt WebEngine behind web_screenshot and web_project_audit, the
// confined project scheme it loads pages from, and a model that looks at
// the site it wrote.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

namespace kiv::desktop::test {
namespace {

using nlohmann::json;

// One program for the suite: each page renders in a web engine it starts once.
class WebScreenshotDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        program = new ShellProgram;
        // The cases and call() use the brain's pointer without checking it, so the suite waits
        // here until the brain host runs. A failed wait is a fatal failure of the suite's setup,
        // not of one page.
        ASSERT_TRUE(waitFor([] { return program->app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite()
    {
        // The program lives from the first case to the last. Projects and pictures of earlier
        // cases are therefore still there in later ones, and a case tells its own apart by project
        // id.
        delete program;
        program = nullptr;
    }

    webdesigner::WebDesignerStore& store() const { return program->app->webDesigner().store(); }
    json call(const std::string& name, const json& args) const
    {
        auto brain = program->app->brainHost().brain();
        // Dispatches straight to the tool, with no model in between, and reads the result's text
        // as JSON. A refused call answers with a plain sentence, on which this parse would throw,
        // so the cases that expect a refusal use the dispatcher themselves and look at isError and
        // text.
        return json::parse(brain->hostedServices().toolHost->currentDispatcher().dispatch(name, args).text);
    }
    std::string project(const std::vector<std::pair<std::string, std::string>>& files) const
    {
        auto id = store().createProject("Pictures", webdesigner::WebProjectTemplate::blank).id;
        // Whatever files the template brought are deleted first, so the project holds just the
        // pages the case names. A leftover index.html could otherwise be the page the tools
        // choose. Directories stay.
        for (const auto& file : store().listFiles(id))
            if (!file.isDirectory)
                store().deleteFile(id, file.path);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. The case goes on and the failed path is named.
        for (const auto& [path, content] : files)
            EXPECT_TRUE(store().writeFile(id, path, content)) << path;
        return id;
    }
    static QColor centre(const std::string& path)
    {
        QImage image(QString::fromStdString(path));
        // The middle pixel stands for the whole page: a picture of 300 by 200 is read at (150,
        // 100). A file that is missing or no image gives an invalid QColor, which equals none of
        // the expected colours, so the comparison fails cleanly.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // The closing slash matters to the prefix checks: without it the folder of one id would also
    // match a longer id that begins the same way.
    std::string screenshotsOf(const std::string& id) const { return store().baseDir() + "/screenshots/" + id + "/"; }

    static inline ShellProgram* program = nullptr;
};

std::string page(std::string_view background, std::string_view extra = "")
{
    // Both html and body take the full height, so the colour reaches the middle of any viewport.
    // `extra` lands in the head, where body does not exist yet; a script that paints the body has
    // to wait for the load event.
    return "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:" + std::string(background) + "}</style>"
        + std::string(extra) + "</head><body></body></html>";
}

TEST_F(WebScreenshotDesktopTest, APageIsPhotographedAtItsViewportOutsideTheProject)
{
    // The red comes only from the linked stylesheet, so a red centre shows that relative links
    // inside the project resolve. The green x.html is there for the climbing path further down.
    const auto red = project({ { "index.html", "<!doctype html><link rel=stylesheet href=\"css/site.css\"><body></body>" },
        { "css/site.css", "html,body{margin:0;height:100%;background:#ff0000}" }, { "x.html", page("#00ff00") } });
    auto shot = call("web_screenshot", { { "project_id", red }, { "width", 300 }, { "height", 200 } });
    ASSERT_TRUE(shot.value("ok", false)) << shot;
    EXPECT_EQ(shot["width"], 300);
    EXPECT_EQ(shot["height"], 200);
    // No path was given, and the answer names the page it chose.
    EXPECT_EQ(shot["source_path"], "index.html");
    const auto path = shot["path"].get<std::string>();
    EXPECT_TRUE(path.starts_with(screenshotsOf(red))) << path;
    // The picture must not land among the project's files, where listing the project would show it
    // as one of them.
    EXPECT_FALSE(path.starts_with(store().projectsDir())) << path;
    EXPECT_EQ(centre(path), QColor(255, 0, 0));
    // The reported size is checked against the file on disk. An unreadable file counts as 0 bytes
    // and so fails here.
    EXPECT_EQ(shot["bytes"], base::readFile(path).value_or("").size());

    // 1024.0 is a JSON float but a whole number, so it is taken as 1024, while the 1024.9 below is
    // refused. The width of 64 is the smallest the tool accepts.
    auto small = call("web_screenshot", { { "project_id", red }, { "width", 64 }, { "height", 1024.0 } });
    EXPECT_EQ(small["width"], 64) << small;
    EXPECT_EQ(small["height"], 1024);
    // A size that is no number, no whole number, or one beyond the sides the
    // tool takes, is refused before anything is photographed, not read as
    // the default or clamped; one written as text is the number it names.
    auto brain = program->app->brainHost().brain();
    auto fraction = brain->hostedServices().toolHost->currentDispatcher().dispatch("web_screenshot", { { "project_id", red }, { "height", 1024.9 } });
    EXPECT_TRUE(fraction.isError);
    EXPECT_TRUE(fraction.text.starts_with("Tool 'web_screenshot' was not run: `height`")) << fraction.text;
    auto narrow = brain->hostedServices().toolHost->currentDispatcher().dispatch("web_screenshot", { { "project_id", red }, { "width", 10 } });
    EXPECT_TRUE(narrow.isError);
    EXPECT_TRUE(narrow.text.starts_with("Tool 'web_screenshot' was not run: `width` must be at least 64, not 10.")) << narrow.text;
    auto mistyped = brain->hostedServices().toolHost->currentDispatcher().dispatch("web_screenshot", { { "project_id", red }, { "width", "wide" } });
    EXPECT_TRUE(mistyped.isError);
    EXPECT_EQ(mistyped.text, "Tool 'web_screenshot' was not run: `width` must be an integer, not a string. Call it again with arguments that fit its schema.");
    EXPECT_EQ(call("web_screenshot", { { "project_id", red }, { "width", "1024" }, { "height", 200 } })["width"], 1024);
    // With no size given the tool uses 1280 by 800, and an empty path does not make it fail.
    auto defaults = call("web_screenshot", { { "project_id", red }, { "path", "" } });
    EXPECT_EQ(defaults["width"], 1280) << defaults;
    EXPECT_EQ(defaults["height"], 800);
    // The path goes through the store's rule: the page inside the project, or none.
    auto climbed = call("web_screenshot", { { "project_id", red }, { "path", "../../x.html" }, { "width", 100 }, { "height", 100 } });
    // The page outside the folder is never looked for: "../../x.html" ends at the project's own
    // x.html. Green tells that page from index.html, which would have been red.
    EXPECT_EQ(centre(climbed.value("path", "")), QColor(0, 255, 0)) << climbed;
    EXPECT_EQ(call("web_screenshot", { { "project_id", red }, { "path", "missing.html" } })["error"],
        "screenshot failed: file not found: " + store().projectsDir() + "/" + red + "/missing.html");

    // An id of digits alone is a project like any other, not an IPv4 address.
    const auto digits = std::string("20261220");
    const auto green = project({ { "index.html", page("#00ff00") } });
    // The store picks its own ids, so a numeric one is made by hand: the folder is renamed and the
    // id inside project.json rewritten. Both have to agree for the store to find the project under
    // its new id.
    auto record = json::parse(base::readFile(store().projectsDir() + "/" + green + "/project.json").value_or("{}"));
    record["id"] = digits;
    ASSERT_EQ(::rename((store().projectsDir() + "/" + green).c_str(), (store().projectsDir() + "/" + digits).c_str()), 0);
    ASSERT_TRUE(base::writeFileAtomically(store().projectsDir() + "/" + digits + "/project.json", record.dump()));
    // A URL parser reads a host made only of digits as a 32-bit number and rewrites it in dotted
    // form, after which it would no longer name the project. A green centre shows that the page
    // was still found.
    auto numeric = call("web_screenshot", { { "project_id", digits }, { "width", 100 }, { "height", 100 } });
    EXPECT_EQ(centre(numeric.value("path", "")), QColor(0, 255, 0)) << numeric;

    // A page that turns blue a moment after it loads: a settle of -1 waits the usual 0.6 s.
    const auto later = project({ { "index.html",
        page("#ffffff", "<script>addEventListener('load',()=>setTimeout(()=>{document.documentElement.style.background='#0000ff';"
                        "document.body.style.background='#0000ff'},100))</script>") } });
    // The script paints 100 ms after load and the settle lasts 600 ms, so the picture is taken
    // about half a second after the change. One taken right at load would be white.
    auto settled = call("web_screenshot", { { "project_id", later }, { "settle_seconds", -1 }, { "width", 100 }, { "height", 100 } });
    EXPECT_EQ(centre(settled.value("path", "")), QColor(0, 0, 255)) << settled;
    EXPECT_TRUE(settled.value("path", "").starts_with(screenshotsOf(later)));
    EXPECT_NE(screenshotsOf(red), screenshotsOf(later));
}

TEST_F(WebScreenshotDesktopTest, APageReachesNothingBeyondItsOwnProject)
{
    kiv::test::TestHttpServer server;
    // Both addresses have a good answer waiting, so a failed reach cannot be put down to a server
    // with nothing to give.
    server.reply("GET", "/x", { 200, { { "Content-Type", "text/plain" } }, "secret" });
    server.reply("GET", "/cdn.js", { 200, { { "Content-Type", "text/javascript" } }, "document.body.style.background='#ff0000'" });
    kiv::test::TempDir outside;
    // The outside file and the other project's page really exist, for the same reason: a fetch
    // that fails because its target is missing would prove nothing.
    ASSERT_TRUE(base::writeFileAtomically(outside.path() + "/outside.txt", "outside"));
    const auto other = project({ { "secret.html", "other project" } });
    // Blue only once every reach outside has failed.
    const std::string attempts = "<script>const tries=[fetch('" + server.url("/x") + "'),fetch('file://" + outside.path()
        + "/outside.txt'),fetch('kivproject://p-" + other + "/secret.html')];"
          "addEventListener('load',()=>Promise.allSettled(tries).then(r=>{if(r.every(x=>x.status==='rejected')){"
          "document.documentElement.style.background='#0000ff';document.body.style.background='#0000ff'}}))</script>"
          "<script src=\""
        + server.url("/cdn.js") + "\"></script><img src=\"file://" + outside.path() + "/outside.txt\">";
    // The page starts white and stays white if even one of the three fetches is fulfilled; only
    // three rejections turn it blue.
    const auto id = project({ { "index.html", page("#ffffff", attempts) } });
    auto shot = call("web_screenshot", { { "project_id", id }, { "width", 200 }, { "height", 200 } });
    ASSERT_TRUE(shot.value("ok", false)) << shot;
    EXPECT_EQ(centre(shot["path"].get<std::string>()), QColor(0, 0, 255));
    // Blue alone is not enough: a cross-origin fetch is also rejected when the answer lacks the
    // CORS header, after the request has gone out. The server's own list shows that no request
    // arrived, from the fetch or from the script tag.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebScreenshotDesktopTest, TheAuditPhotographsTheMainPage)
{
    // Three ways to the main page: index.html wins over another page; without it gallery.html is
    // pictured, although about.html comes first by name; and a nested page is found through the
    // project's root file. Each row's colour belongs to the expected page alone.
    const std::pair<std::vector<std::pair<std::string, std::string>>, QColor> projects[] = {
        { { { "index.html", page("#ff0000") }, { "gallery.html", page("#0000ff") } }, QColor(255, 0, 0) },
        { { { "gallery.html", page("#0000ff") }, { "about.html", page("#ff0000") } }, QColor(0, 0, 255) },
        { { { "site/home.html", page("#00ff00") } }, QColor(0, 255, 0) },
    };
    for (const auto& [files, colour] : projects) {
        const auto id = project(files);
        // The project with one file is the nested one, so the file count picks it out. Another row
        // with a single file would be given the same root file.
        if (files.size() == 1) {
            ASSERT_TRUE(store().updateProject(id, [](webdesigner::WebProject& record) { record.rootFile = "site/home.html"; }));
        }
        auto audit = call("web_project_audit", { { "project_id", id } });
        ASSERT_TRUE(audit.contains("screenshot_path")) << audit;
        EXPECT_EQ(centre(audit["screenshot_path"].get<std::string>()), colour) << files[0].first;
    }
    // Having no page to picture does not fail the audit. The answer is still JSON, with the reason
    // under screenshot_error in place of a path.
    auto none = call("web_project_audit", { { "project_id", project({ { "notes.txt", "no pages" } }) } });
    EXPECT_EQ(none["screenshot_error"], "no html page found");
    EXPECT_FALSE(none.contains("screenshot_path"));
}

TEST_F(WebScreenshotDesktopTest, APageThatNeverFinishesLoadingTimesOut)
{
    // The endless loop blocks the parser, so the load event never comes and the limit of 15
    // seconds ends the wait. The next case uses the same program, so it also needs the renderer to
    // work again after this page.
    const auto id = project({ { "index.html", "<!doctype html><script>for(;;){}</script>" } });
    EXPECT_EQ(call("web_screenshot", { { "project_id", id } })["error"], "screenshot failed: timed out after 15.0s waiting for page load");
    EXPECT_FALSE(base::fileExists(screenshotsOf(id)));
}

// The local model server of a model that looks at the site it was asked
// about: a screenshot first, then the whole audit, then its verdict.
kiv::test::ReplyHandler modelReviewingTheSite(std::string id, std::mutex& mutex, std::vector<json>& requests)
{
    // The handler keeps no count of its own. It works out how far the model has got from the
    // conversation each request carries, so a repeated request gets the same answer.
    return [id = std::move(id), &mutex, &requests](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = json::parse(request.body, nullptr, false);
        // Tool messages mark the step: with none the model asks for the screenshot, with one for
        // the audit, and with two it gives its verdict.
        std::size_t results = 0;
        for (const auto& message : body.value("messages", json::array()))
            results += message.value("role", "") == "tool" ? 1 : 0;
        const bool offered = body.contains("tools");
        // Only requests that offer tools are recorded and answered with tool calls; a chat request
        // without them gets the closing sentence. The lock is there because the case reads the
        // same vector.
        if (offered) {
            std::lock_guard lock(mutex);
            requests.push_back(body);
        }
        auto call = [](std::string name, json arguments) {
            // This is the form of a tool call in Ollama's chat API: the content is empty and the
            // arguments are an object, not a string of JSON.
            return json { { "role", "assistant" }, { "content", "" },
                { "tool_calls", json::array({ { { "function", { { "name", name }, { "arguments", arguments } } } } }) } };
        };
        json message = { { "role", "assistant" }, { "content", "The site looks warm and clear." } };
        if (offered && results == 0)
            message = call("web_screenshot", { { "project_id", id } });
        else if (offered && results == 1)
            message = call("web_project_audit", { { "project_id", id } });
        // One line of NDJSON with done set to true is a whole stream, so every answer comes in a
        // single piece.
        json reply = { { "model", kTestChatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, reply.dump() + "\n" };
    };
}

TEST_F(WebScreenshotDesktopTest, AModelLooksAtTheSiteItWasAskedAbout)
{
    // page() already closes the html element. An HTML parser moves the heading that follows into
    // the body, so it is still drawn.
    const auto id = project({ { "index.html", page("#ffeecc", "<title>Rosa's Bakery</title>") + "<h1>Fresh bread daily</h1>" } });
    std::mutex mutex;
    std::vector<json> requests;
    program->ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program->ollama.handle("POST", "/api/chat", modelReviewingTheSite(id, mutex, requests));
    auto brain = program->app->brainHost().brain();
    brain->setActiveLocalModel(std::string(kTestChatModel));
    json turn = { { "model", kTestChatModel },
        { "messages", json::array({ { { "role", "user" }, { "content", "How does my bakery website look? Review the whole site for me." } } }) } };
    // The turn goes in through the gateway, as a chat client would send it, so choosing, running
    // and feeding back the tools is all the program's work.
    auto answer = gateway(*program->app, "POST", "/v1/chat/stream", turn.dump());
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("The site looks warm and clear."), std::string::npos) << answer->body;

    std::lock_guard lock(mutex);
    // Three requests with tools: the question, the question with the screenshot's result, and the
    // same with the audit's result added. A fourth would mean that the model was asked again after
    // its verdict.
    ASSERT_EQ(requests.size(), 3U);
    std::vector<std::string> offered;
    for (const auto& tool : requests[0]["tools"])
        offered.push_back(tool["function"].value("name", ""));
    for (const char* name : { "web_screenshot", "web_project_audit" })
        EXPECT_NE(std::ranges::find(offered, name), offered.end()) << name;
    // Each request repeats the conversation so far, so the last tool message is the newest result:
    // the screenshot's in requests[1], the audit's in requests[2].
    auto lastToolResult = [](const json& request) {
        std::string content;
        for (const auto& message : request["messages"])
            if (message.value("role", "") == "tool")
                content = message.value("content", "");
        return json::parse(content, nullptr, false);
    };
    auto shot = lastToolResult(requests[1]);
    EXPECT_TRUE(shot.value("path", "").starts_with(screenshotsOf(id))) << shot;
    // The model named no size, so the tool's defaults apply here too.
    EXPECT_EQ(shot["width"], 1280);
    EXPECT_EQ(shot["height"], 800);
    auto audit = lastToolResult(requests[2]);
    EXPECT_TRUE(audit.value("screenshot_path", "").starts_with(screenshotsOf(id))) << audit;
    // The audit hands the model the page's source as well as its picture.
    EXPECT_NE(audit["code_files"][0].value("content", "").find("Fresh bread daily"), std::string::npos) << audit;
}

} // namespace
} // namespace kiv::desktop::test
