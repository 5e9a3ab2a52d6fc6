// The web_* tools over a real project store: the frame's answers, the
// project tools and the file tools as a model calls them.

#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::webdesigner {
namespace {

using nlohmann::json;

// Calls the tools by name, as a model does, and checks results through the answers and directly in
// the store. The template store feeds the project store and both feed the tools, so they are
// declared in that order. Nothing drains the queue here, because no answer waits for a notice.
class WebDesignerToolsTest : public ::testing::Test {
protected:
    // Parsing throws on text that is not JSON, so each use also checks that the answer is well
    // formed. A key missing from the answer reads as null and then fails the comparison.
    json call(std::string_view name, json args = json::object()) const { return json::parse(tools.execute(name, args)); }
    // Returns an empty id when the creation was refused.
    std::string created(const json& args) const { return call("web_project_create", args).value("project_id", ""); }

    test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    WebTemplateStore templates { { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    WebDesignerTools tools { store, templates };
};

TEST_F(WebDesignerToolsTest, TheFrameNamesItsToolsAndAnswersInOneForm)
{
    // The count and the two ends are fixed here, so adding, removing or reordering tools at either
    // end means updating this test.
    ASSERT_EQ(WebDesignerTools::toolNames.size(), 17U);
    EXPECT_EQ(WebDesignerTools::toolNames.front(), "web_project_create");
    EXPECT_EQ(WebDesignerTools::toolNames.back(), "web_project_audit");
    auto list = WebDesignerTools::definition("web_project_list");
    ASSERT_TRUE(list);
    // A tool without arguments still carries a complete object schema, with empty properties and
    // an empty required list.
    EXPECT_EQ((*list)["parameters"], json::parse(R"({"properties":{},"required":[],"type":"object"})"));
    // Names match exactly, including case, both here and when a tool is executed.
    EXPECT_FALSE(WebDesignerTools::definition("WEB_PROJECT_LIST"));
    EXPECT_EQ((*WebDesignerTools::definition("web_project_create"))["parameters"]["required"], json::array({ "name" }));

    // Compared as raw text, because the order of the keys and the compact form are part of what is
    // checked.
    EXPECT_EQ(tools.execute("web_foo", {}), R"({"error":"unknown web designer tool: web_foo","ok":false})");
    EXPECT_EQ(tools.execute("WEB_PROJECT_LIST", {}), R"({"error":"unknown web designer tool: WEB_PROJECT_LIST","ok":false})");
    // The slash is escaped as well as the quotes. The JSON library's own dump leaves slashes
    // alone, so this form is added by the tools.
    EXPECT_EQ(WebDesignerTools::errorJSON(R"(a "b" c/d)"), R"({"error":"a \"b\" c\/d","ok":false})");
    // The byte ff cannot occur in UTF-8 and makes the JSON library refuse to write the text. The
    // caller then gets a fixed answer that reports failure, even though the value said ok.
    EXPECT_EQ(WebDesignerTools::resultText({ { "ok", true }, { "bad", std::string("\xff") } }), R"({"ok":false,"error":"json encoding failed"})");
}

TEST_F(WebDesignerToolsTest, ProjectTools)
{
    auto shop = tools.execute("web_project_create", { { "name", " Shop " } });
    const auto id = json::parse(shop)["project_id"].get<std::string>();
    // The surrounding spaces are trimmed from the name, and a missing template is answered as
    // Blank.
    EXPECT_EQ(shop, R"({"name":"Shop","ok":true,"project_id":")" + id + R"(","root_file":"index.html","template":"Blank"})");
    // A blank string, a number and null all count as a missing name, and none of them creates a
    // project.
    for (const json& name : { json("   "), json(3), json(nullptr) })
        EXPECT_EQ(call("web_project_create", { { "name", name } })["error"], "missing 'name'") << name;
    // The template is accepted by its identifier or its display name, with exact case. Anything
    // else, such as PORTFOLIO or the number 7, falls back to Blank without an error.
    const std::pair<json, std::string> legacy[] = { { "landingPage", "Landing Page" }, { "Landing Page", "Landing Page" },
        { "PORTFOLIO", "Blank" }, { "portfolio", "Portfolio" }, { 7, "Blank" } };
    for (const auto& [chosen, shown] : legacy)
        EXPECT_EQ(call("web_project_create", { { "name", "Site" }, { "template", chosen } })["template"], shown) << chosen;
    // With both arguments given, template_id wins: the answer names only that one, and the page
    // holds the landing text.
    auto picked = call("web_project_create", { { "name", "Launch" }, { "template", "portfolio" }, { "template_id", "builtin.landing" } });
    EXPECT_EQ(picked["template_id"], "builtin.landing");
    EXPECT_FALSE(picked.contains("template"));
    EXPECT_NE(store.readFile(picked["project_id"].get<std::string>(), "index.html").value_or("").find("Get started"), std::string::npos);

    auto listed = call("web_project_list");
    // Shop, the five sites from the table and Launch make seven; the three refused names left
    // nothing behind.
    EXPECT_EQ(listed["count"], 7);
    EXPECT_TRUE(listed["projects"][0].contains("created_at"));
    // The id is trimmed here, and the answer gives the trimmed form.
    EXPECT_EQ(call("web_project_delete", { { "project_id", " " + id + " " } }), (json { { "ok", true }, { "project_id", id } }));
    EXPECT_EQ(call("web_project_delete", { { "project_id", id } })["error"], "project not found: " + id);
    // An id that would leave the projects folder gets the same answer as one that simply does not
    // exist.
    EXPECT_EQ(call("web_project_delete", { { "project_id", "../.." } })["error"], "project not found: ../..");
    EXPECT_EQ(call("web_project_delete")["error"], "missing 'project_id'");
}

TEST_F(WebDesignerToolsTest, FileTools)
{
    const auto id = created({ { "name", "Files" } });
    const auto older = created({ { "name", "Older" } });
    // The other project was changed an hour ago: a write moves this one first.
    auto record = *store.getProject(older);
    // The two records are set back by one and two hours directly on disk, which puts the other
    // project first. Only then can the write below be seen to change the order.
    record.modifiedAt -= std::chrono::hours(1);
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(older) + "/project.json", projectRecordJSON(record).dump()));
    auto before = *store.getProject(id);
    before.modifiedAt -= std::chrono::hours(2);
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/project.json", projectRecordJSON(before).dump()));
    ASSERT_EQ(call("web_project_list")["projects"][0]["id"], older);
    auto deep = tools.execute("web_file_write", { { "project_id", id }, { "path", "css/new/deep/site.css" }, { "content", "a{}" } });
    // The count is the length of the three-character content, and the slashes in the path come
    // back escaped.
    EXPECT_EQ(deep, R"({"bytes":3,"ok":true,"path":"css\/new\/deep\/site.css","project_id":")" + id + "\"}");
    EXPECT_EQ(store.readFile(id, "css/new/deep/site.css"), "a{}");
    EXPECT_EQ(call("web_project_list")["projects"][0]["id"], id);
    // The count is in bytes, not characters: this letter takes two in UTF-8. The file itself is
    // stored as ab.txt.
    EXPECT_EQ(call("web_file_write", { { "project_id", id }, { "path", "a..b.txt" }, { "content", "é" } })["bytes"], 2);
    EXPECT_EQ(store.readFile(id, "ab.txt"), "é");
    auto escaped = call("web_file_write", { { "project_id", id }, { "path", "../index.html" }, { "content", "<h1>Own</h1>" } });
    // The answer repeats the path as the caller gave it, while the file written is the cleaned
    // index.html inside the project.
    EXPECT_EQ(escaped["path"], "../index.html");
    EXPECT_EQ(store.readFile(id, "index.html"), "<h1>Own</h1>");

    // Each row spoils one argument. An empty path counts as missing, and so does content that is
    // not a string. The id is not trimmed by this tool, so the leading space makes it unknown and
    // appears as a second space in the message.
    const std::pair<json, std::string> missingArguments[] = {
        { { { "path", "x" }, { "content", "y" } }, "missing 'project_id'" },
        { { { "project_id", id }, { "content", "y" } }, "missing 'path'" },
        { { { "project_id", id }, { "path", "" }, { "content", "y" } }, "missing 'path'" },
        { { { "project_id", id }, { "path", "x" }, { "content", 5 } }, "missing 'content'" },
        { { { "project_id", " " + id }, { "path", "x" }, { "content", "y" } }, "project not found:  " + id },
        { { { "project_id", id }, { "path", "x" }, { "content", std::string(WebDesignerTools::kMaxWriteBytes + 1, 'x') } },
            "content too large (max 8388608 bytes)" },
    };
    // The arguments are cut to 80 characters in the failure text, since the last row carries more
    // than eight million.
    for (const auto& [args, error] : missingArguments)
        EXPECT_EQ(call("web_file_write", args)["error"], error) << args.dump().substr(0, 80);

    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/logo.png", std::string("\x89PNG\r\n\x1a\n\xff", 9)));
    EXPECT_EQ(call("web_file_read", { { "project_id", id }, { "path", "logo.png" } })["error"], "file not found or unreadable: logo.png");
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/big.txt", std::string(WebDesignerStore::kMaxReadBytes + 1, 'b')));
    // One byte over the limit is refused with the actual size, a different answer from the one for
    // a file that is not text.
    EXPECT_EQ(call("web_file_read", { { "project_id", id }, { "path", "big.txt" } })["error"],
        "file too large: big.txt holds 8388609 bytes (max 8388608 bytes)");
    // Removed so that it does not appear in the listing checked below.
    std::filesystem::remove(store.projectDir(id) + "/big.txt");
    EXPECT_EQ(call("web_file_read", { { "project_id", older }, { "path", "index.html" } })["bytes"],
        store.readFile(older, "index.html")->size());
    // A missing file, a path upward and the project folder itself share one message, so the caller
    // cannot tell these cases apart.
    for (const char* path : { "missing.txt", "..", "/" })
        EXPECT_EQ(call("web_file_delete", { { "project_id", id }, { "path", path } })["error"],
            "delete failed (path traversal, missing file, or io error)")
            << path;
    EXPECT_EQ(call("web_file_delete", { { "project_id", id }, { "path", "css" } })["ok"], true);
    auto files = call("web_file_list", { { "project_id", id } });
    std::vector<std::string> paths;
    for (const auto& file : files["files"])
        paths.push_back(file["path"]);
    // The css folder went together with the nested file written earlier. The rest is sorted, which
    // puts the assets folder at index 1 for the check below.
    EXPECT_EQ(paths, (std::vector<std::string> { "ab.txt", "assets", "index.html", "js", "js/app.js", "logo.png" }));
    EXPECT_EQ(files["count"], 6);
    EXPECT_EQ(files["files"][1]["is_directory"], true);
    EXPECT_EQ(call("web_file_list", { { "project_id", ".." } })["error"], "project not found: ..");
}

} // namespace
} // namespace kiv::webdesigner
