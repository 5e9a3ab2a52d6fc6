// The template catalogue on a real templates folder: the built-ins, what is
// found on disk, copying into a project, imports from a path below the home
// folder and from a page on a local HTTP server, and the four tools.

#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kiv::webdesigner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The catalogue works on a templates folder that does not exist until a test puts something there.
// Change notices go through a manual queue, so a test decides when they arrive.
class WebTemplateStoreTest : public ::testing::Test {
protected:
    WebTemplateStoreTest()
    {
        // The observer counts into a member through this, so the count belongs to one test's
        // fixture.
        notices = center.addObserver(std::string(WebTemplateStore::didChangeNotification), [this](const notify::Notification&) { ++noticed; });
    }
    std::string templatesDir() const { return home.path() + "/templates"; }
    // Takes the whole path, in spite of the parameter's name. A failed ASSERT returns from this
    // helper only, so the test is marked failed but carries on.
    void put(const std::string& relative, const std::string& content) const
    {
        ASSERT_TRUE(base::createDirectories(fs::path(relative).parent_path().string()));
        ASSERT_TRUE(base::writeFileAtomically(relative, content));
    }
    // Filters on the record's flag and not on the id, so a folder on disk that bears a built-in's
    // id is still returned. The order is the catalogue's own.
    std::vector<std::string> importedIDs()
    {
        std::vector<std::string> ids;
        for (const auto& record : templates.listTemplates())
            if (!record.isBuiltin)
                ids.push_back(record.id);
        return ids;
    }

    test::TempDir home;
    notify::NotificationCenter center;
    ManualMainQueue queue;
    int noticed { 0 };
    notify::ObserverToken notices;
    // Has to stay below home, center and queue, as it is built from all three and is destroyed
    // before them.
    WebTemplateStore templates { { .templatesDir = templatesDir(), .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
};

// First the nine built-ins with an empty disk, then the text form of a record, then a folder of
// mixed entries of which five are listed.
TEST_F(WebTemplateStoreTest, ListsTheBuiltinsThenWhatIsOnDisk)
{
    auto listed = templates.listTemplates();
    ASSERT_EQ(listed.size(), 9U);
    EXPECT_EQ(listed[0].id, "builtin.blank");
    EXPECT_EQ(listed[1].name, "Landing page");
    EXPECT_TRUE(listed[8].description.starts_with("Four-page scaffold — Home, About"));
    EXPECT_TRUE(std::ranges::all_of(listed, [](const WebTemplate& record) { return record.isBuiltin && record.source == "builtin"; }));

    WebTemplate stored { .id = "stored", .name = "Stored", .description = "From a file", .source = "url",
        .sourceURL = "https://example.com/a", .rootFile = "index.html", .createdAt = time::parseIso8601("2025-03-01T12:00:00Z").value(), .isBuiltin = false };
    const auto text = templateRecordText(stored);
    // The text has sorted keys, a space on both sides of the colon and escaped slashes. Parsing it
    // must give back an equal record, dates included.
    EXPECT_TRUE(text.starts_with("{\n  \"createdAt\" : \"2025-03-01T12:00:00Z\",\n  \"description\" : \"From a file\",")) << text;
    EXPECT_NE(text.find("\"sourceURL\" : \"https:\\/\\/example.com\\/a\"\n}"), std::string::npos) << text;
    EXPECT_EQ(parseTemplateRecord(text), stored);
    // A record alone is enough to be listed; this folder has no page.
    put(templatesDir() + "/stored/template.json", text);
    // The opposite case: a page without a record, which gets its folder's name as id and a stock
    // description.
    put(templatesDir() + "/plain/index.html", "<p>plain</p>");
    auto fractional = text;
    // The 9 is the length of the time with its Z, so only the seconds gain a fraction. The record
    // still says its id is stored, yet the folder is listed as fraction.
    fractional.replace(fractional.find("12:00:00Z"), 9, "12:00:00.5Z");
    put(templatesDir() + "/fraction/template.json", fractional);
    put(templatesDir() + "/fraction/index.html", "<p>f</p>");
    // Neither a record nor a page, so it is not listed.
    put(templatesDir() + "/empty/readme.txt", "nothing");
    // The extension matches in any case, and a loose file's id is its stem behind "file.", here
    // file.Notes. The .htm file below is not picked up.
    put(templatesDir() + "/Notes.HTML", "<p>notes</p>");
    put(templatesDir() + "/page.htm", "<p>page</p>");
    put(templatesDir() + "/.hidden/index.html", "x");
    put(templatesDir() + "/builtin.links/index.html", "<p>shadow</p>");

    EXPECT_EQ(importedIDs(), (std::vector<std::string> { "file.Notes", "builtin.links", "fraction", "plain", "stored" }));
    EXPECT_EQ(templates.getTemplate("plain")->description, "Imported from disk.");
    EXPECT_EQ(templates.getTemplate("file.Notes")->description, "Single HTML file.");
    // The listing shows the folder of this name as well, but a lookup by id answers with the
    // built-in, so a folder on disk cannot replace one.
    EXPECT_TRUE(templates.getTemplate("builtin.links")->isBuiltin);
    EXPECT_EQ(templates.getTemplate("stored"), stored);
}

TEST_F(WebTemplateStoreTest, DeletesOnlyImportedTemplatesAndSaysSoAfterReturning)
{
    put(templatesDir() + "/plain/index.html", "<p>plain</p>");
    put(templatesDir() + "/Notes.html", "<p>notes</p>");
    // Folder templates go by their folder's name, so the empty id would mean the templates folder
    // itself, ".." its parent and "a/b" something nested. All are refused, as are built-ins and
    // unknown ids.
    for (const char* id : { "builtin.blank", "..", "", "a/b", "unknown" })
        EXPECT_FALSE(templates.deleteTemplate(id)) << id;
    // Refused deletions queue no notice.
    EXPECT_EQ(queue.drain(), 0);
    EXPECT_TRUE(templates.deleteTemplate("plain"));
    // The notice is only queued when deleteTemplate returns; observers hear of it once the queue
    // is drained, so they never run inside the call.
    EXPECT_EQ(noticed, 0);
    queue.drain();
    EXPECT_EQ(noticed, 1);
    EXPECT_TRUE(templates.deleteTemplate("file.Notes"));
    EXPECT_FALSE(fs::exists(templatesDir() + "/Notes.html"));
    EXPECT_TRUE(importedIDs().empty());
}

// The project already has a css/site.css, which must come through untouched while the missing
// files are filled in around it.
TEST_F(WebTemplateStoreTest, CopiesATemplateIntoAProjectWithoutOverwriting)
{
    put(templatesDir() + "/site/index.html", "<p>template</p>");
    put(templatesDir() + "/site/css/site.css", "a{}");
    put(templatesDir() + "/site/template.json", "{}");
    put(templatesDir() + "/site/deep/template.json", "{}");
    put(templatesDir() + "/mainonly/main.html", "<p>main</p>");
    put(templatesDir() + "/Notes.html", "<p>notes</p>");
    const auto project = home.path() + "/project";
    put(project + "/css/site.css", "kept");
    EXPECT_TRUE(templates.instantiate("site", project, "Shop"));
    EXPECT_EQ(base::readFile(project + "/index.html").value_or(""), "<p>template</p>");
    EXPECT_EQ(base::readFile(project + "/css/site.css").value_or(""), "kept");
    // Only the record at the template's top is left behind. A file of the same name deeper down is
    // ordinary content and is copied.
    EXPECT_FALSE(fs::exists(project + "/template.json"));
    EXPECT_TRUE(fs::exists(project + "/deep/template.json"));
    EXPECT_FALSE(templates.instantiate("mainonly", home.path() + "/other", "x"));
    const auto single = home.path() + "/single";
    ASSERT_TRUE(base::createDirectories(single));
    // A single-file template arrives as index.html, whatever its own name was.
    EXPECT_TRUE(templates.instantiate("file.Notes", single, "x"));
    EXPECT_EQ(base::readFile(single + "/index.html").value_or(""), "<p>notes</p>");
    EXPECT_FALSE(templates.instantiate("builtin.blank", single, "x"));
}

// Covers how an import gets its id and its page, what a second import under the same name does,
// and which paths are refused.
TEST_F(WebTemplateStoreTest, ImportsFromAPathBelowTheHomeFolderOnly)
{
    put(home.path() + "/sites/site.old/index.html", "<p>old</p>");
    put(home.path() + "/sites/main/main.html", "<p>main</p>");
    put(home.path() + "/sites/page.txt", "<p>text</p>");
    put(home.path() + "/.ssh/id_ed25519", "secret");
    put(home.path() + "/sites/linked/index.html", "<p>linked</p>");
    fs::create_symlink(home.path() + "/.ssh/id_ed25519", home.path() + "/sites/linked/key.txt");

    auto old = templates.installFromPath("~/sites/site.old", std::nullopt, std::nullopt);
    ASSERT_TRUE(old) << old.error().message;
    // With no name given, the last part of the path is used without its extension, so site.old
    // becomes site.
    EXPECT_EQ(old->record.id, "site");
    EXPECT_EQ(old->record.name, "site");
    EXPECT_EQ(old->record.description, "Imported from ~/sites/site.old");
    EXPECT_EQ(old->hiddenLeftOut, 0U);
    // The id is a slug of the name: lower case, the space turned into a hyphen, the exclamation
    // mark dropped. With no index.html in the folder, main.html becomes the root file.
    EXPECT_EQ(templates.installFromPath(home.path() + "/sites/main", "My Portfolio!", "Mine")->record.id, "my-portfolio");
    EXPECT_EQ(templates.getTemplate("my-portfolio")->rootFile, "main.html");
    // The same name gives the same id, and the second import replaces the folder instead of
    // merging into it: main.html is gone afterwards. A single file is stored as index.html even
    // when it was a .txt.
    ASSERT_TRUE(templates.installFromPath(home.path() + "/sites/page.txt", "My Portfolio!", std::nullopt));
    EXPECT_EQ(base::readFile(templatesDir() + "/my-portfolio/index.html").value_or(""), "<p>text</p>");
    EXPECT_FALSE(fs::exists(templatesDir() + "/my-portfolio/main.html"));
    // Nothing of "!!" survives in a slug, so the id is eight upper-case hex digits instead.
    auto punctuation = templates.installFromPath(home.path() + "/sites/page.txt", "!!", std::nullopt);
    ASSERT_TRUE(punctuation);
    EXPECT_EQ(punctuation->record.id.size(), 8U);
    EXPECT_EQ(punctuation->record.id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    ASSERT_TRUE(templates.installFromPath(home.path() + "/sites/linked", std::nullopt, std::nullopt));
    // The link inside an otherwise accepted folder is left out, and the import still succeeds.
    EXPECT_FALSE(fs::exists(templatesDir() + "/linked/key.txt"));

    EXPECT_EQ(templates.installFromPath("~/nope", std::nullopt, std::nullopt).error().message, "no such path: ~/nope");
    EXPECT_EQ(templates.installFromPath("~/.ssh", std::nullopt, std::nullopt).error().message, "path not allowed: ~/.ssh");
    EXPECT_EQ(templates.installFromPath("/etc/hostname", std::nullopt, std::nullopt).error().message, "path not allowed: /etc/hostname");
    // The path as typed lies in a plain folder below home, but it leads to a file in a hidden one,
    // so the refusal has to look at where the link ends. Errors quote the path as it was typed.
    EXPECT_EQ(templates.installFromPath("~/sites/linked/key.txt", std::nullopt, std::nullopt).error().message,
        "path not allowed: ~/sites/linked/key.txt");
    EXPECT_FALSE(fs::exists(templatesDir() + "/ssh"));
}

// A project folder's tooling and secrets stay behind, at every depth; the
// answer counts what was left out.
TEST_F(WebTemplateStoreTest, AFolderImportLeavesItsHiddenEntriesOutAndCountsThem)
{
    const auto site = home.path() + "/sites/shop";
    put(site + "/index.html", "<p>shop</p>");
    put(site + "/.env", "STRIPE_KEY=sk_live_1");
    put(site + "/.git/config", "[core]");
    put(site + "/.git/objects/ab/cdef", "blob");
    put(site + "/css/site.css", "p{}");
    put(site + "/css/.DS_Store", "x");
    put(site + "/assets/.cache/thumb.png", "png");
    put(site + "/.well-known/security.txt", "contact");
    // More files than an import may hold, all inside a hidden folder: they count toward no cap.
    for (std::size_t i = 0; i <= WebTemplateStore::kMaxImportFiles; ++i)
        put(site + "/.git/objects/many/" + std::to_string(i), "");

    auto imported = templates.installFromPath("~/sites/shop", std::nullopt, std::nullopt);
    ASSERT_TRUE(imported) << imported.error().message;
    // Counts entries and not files: .env, .git, .well-known, css/.DS_Store and assets/.cache make
    // five. Everything below .git is covered by its one entry.
    EXPECT_EQ(imported->hiddenLeftOut, 5U);
    const auto copied = templatesDir() + "/shop";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(copied))
        files.push_back(entry.path().lexically_relative(copied).generic_string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. assets is
    // still there as an empty folder, because its only content was hidden.
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string> { "assets", "css", "css/site.css", "index.html", "template.json" }));

    keychain::FileKeychain keychain { home.path() + "/secrets" };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    WebDesignerTools tools { store, templates };
    // The name Shop gives the id shop again, so the tool replaces the import made above and the
    // .env check looks at the tool's own result.
    auto answer = json::parse(tools.execute("web_template_import", { { "path", "~/sites/shop" }, { "name", "Shop" } }));
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["hidden_skipped"], 5) << answer;
    EXPECT_FALSE(fs::exists(templatesDir() + "/shop/.env"));
}

// The three pages differ in their head tag, which decides where the base tag goes: ahead of the
// whole document when head has attributes, right after a bare head, and nowhere when the page has
// a base of its own, in capitals or not.
TEST_F(WebTemplateStoreTest, PullsOnePageAndPointsItAtItsSite)
{
    test::TestHttpServer site;
    site.reply("GET", "/a/b", { 200, { { "Content-Type", "text/html" } }, "<html><head lang=x><title>A</title></head></html>" });
    site.reply("GET", "/based", { 200, {}, "<html><HEAD><BASE href=\"/x/\"></HEAD></html>" });
    site.reply("GET", "/plain", { 200, {}, "<html><head><title>P</title></head></html>" });
    // The byte 0xff cannot occur in UTF-8, so this answer fails the text check.
    site.reply("GET", "/binary", { 200, {}, std::string("\xff\xfe", 2) });
    auto pulled = templates.installFromURL(site.url("/a/b"), std::nullopt, std::nullopt);
    ASSERT_TRUE(pulled) << pulled.error().message;
    // Without a name both the id and the name come from the host, dots kept.
    EXPECT_EQ(pulled->id, "127.0.0.1");
    EXPECT_EQ(pulled->name, "127.0.0.1");
    EXPECT_EQ(pulled->sourceURL, site.url("/a/b"));
    EXPECT_EQ(pulled->description, "Pulled from " + site.url("/a/b"));
    EXPECT_EQ(base::readFile(templatesDir() + "/127.0.0.1/index.html").value_or(""),
        "<base href=\"http://127.0.0.1/\">\n<html><head lang=x><title>A</title></head></html>");
    ASSERT_TRUE(templates.installFromURL(site.url("/based"), "Based", std::nullopt));
    EXPECT_EQ(base::readFile(templatesDir() + "/based/index.html").value_or(""), "<html><HEAD><BASE href=\"/x/\"></HEAD></html>");
    ASSERT_TRUE(templates.installFromURL(site.url("/plain"), "Plain", std::nullopt));
    EXPECT_EQ(base::readFile(templatesDir() + "/plain/index.html").value_or(""),
        "<html><head>\n<base href=\"http://127.0.0.1/\"><title>P</title></head></html>");

    // The server has no reply for this path and answers 404. The name is that of an existing
    // template, so the next check shows that a failed pull leaves the earlier import in place.
    EXPECT_EQ(templates.installFromURL(site.url("/x"), "Plain", std::nullopt).error().message, "HTTP 404 from " + site.url("/x"));
    EXPECT_TRUE(fs::exists(templatesDir() + "/plain/index.html"));
    EXPECT_EQ(templates.installFromURL(site.url("/binary"), "Binary", std::nullopt).error().message, "response is not UTF-8");
}

// Two catalogues are at work: the tools use the screened one with its own empty folder, while the
// project store draws on the fixture's. Imports through the tools therefore never touch what the
// drafts at the end are made from.
TEST_F(WebTemplateStoreTest, TheTemplateToolsAndAScreenedPull)
{
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    test::TestHttpServer site;
    // A page is ready at this address, so a pull that got through would succeed and could not be
    // mistaken for a refusal.
    site.reply("GET", "/", { 200, {}, "<html><head></head><body>Cafe</body></html>" });
    WebTemplateStore screened { { .templatesDir = home.path() + "/screened", .homeDirectory = home.path(), .center = center, .mainQueue = queue,
        .session = { .screen = ssrf::fetchScreen() } } };
    WebDesignerTools tools { store, screened };
    auto call = [&](std::string_view name, json args = json::object()) { return json::parse(tools.execute(name, args)); };

    auto list = call("web_template_list");
    EXPECT_EQ(list["count"], 9);
    for (const auto& entry : list["templates"]) {
        EXPECT_EQ(entry["is_builtin"], true);
        // Built-ins have no source address, and the tool gives an empty string for it instead of
        // leaving the key out.
        EXPECT_EQ(entry["source_url"], "");
    }
    // A path of blanks counts as missing. Comparing the raw text also pins the compact form with
    // its keys in order.
    EXPECT_EQ(tools.execute("web_template_import", { { "path", "  " } }), R"({"error":"missing 'path'","ok":false})");
    // Blanks around a path are trimmed before it is used, as the quoted path in the error shows.
    EXPECT_EQ(call("web_template_import", { { "path", " ~/missing " } })["error"], "import failed: no such path: ~/missing");
    // Another scheme, plain text, null and a scheme in capitals all get the same answer.
    for (const json& url : { json("ftp://example.com/x"), json("not a url"), json(nullptr), json("HTTP://example.com") })
        EXPECT_EQ(call("web_template_import_url", { { "url", url } })["error"], "missing or invalid 'url' (must be http/https)") << url;
    EXPECT_EQ(call("web_template_delete", { { "template_id", "builtin.blank" } })["error"], "delete failed (built-in or unknown id)");
    EXPECT_EQ(call("web_template_delete", { { "template_id", " " } })["error"], "missing 'template_id'");
    auto blocked = call("web_template_import_url", { { "url", site.url("/") } });
    EXPECT_NE(blocked["error"].get<std::string>().find("Blocked: "), std::string::npos) << blocked;
    // The screen refuses the loopback address before any request is sent; the server has seen
    // none.
    EXPECT_TRUE(site.requests().empty());

    // The project store names drafts after the catalogue's templates.
    put(templatesDir() + "/cafe/index.html", "<h1>Cafe</h1>");
    // This folder has no record, so the draft takes the folder's name, while a draft from a
    // built-in takes the display name and not the id.
    auto draft = store.createDraftFromTemplate("cafe");
    EXPECT_EQ(draft.name, "cafe");
    EXPECT_EQ(store.readFile(draft.id, "index.html"), "<h1>Cafe</h1>");
    EXPECT_EQ(store.createDraftFromTemplate("builtin.landing").name, "Landing page");
}

} // namespace
} // namespace kiv::webdesigner
