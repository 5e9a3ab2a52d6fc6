// The project audit and the two tools that look at pages, over a real
// project store on a temporary folder. Without a display there is no page
// renderer; the pictures themselves are the desktop tests' part.

#include "KivWebDesigner/PageRenderer.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebAuditService.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/TextLimits.h"

#include <gtest/gtest.h>

namespace kiv::webdesigner {
namespace {

using nlohmann::json;

// The audit is checked at three levels: the text cutter alone, the renderer's messages and limits,
// and the two tools run by name with JSON arguments. The fixture builds a real store with its
// templates, keychain and tools under one temporary folder, project() fills a project with exactly
// the files given, and call() runs a tool and parses its reply. lines() and marker() build the
// expected text. Sizes and counts are exact throughout, so a change to a sample file also changes
// the totals expected further down.
std::string lines(int count, std::string_view ending = "\n")
{
    std::string text;
    // The last line takes the given ending in place of a line feed, so lines(2) ends in one and
    // lines(2, "") does not.
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + std::string(i < count ? "\n" : ending);
    return text;
}

// The cut marker every tool that caps its output ends with.
std::string marker(std::size_t kept, std::size_t total, std::string_view unit = "lines")
{
    return text::truncationMarker(kept, total, unit);
}

class WebAuditTest : public ::testing::Test {
protected:
    json call(std::string_view name, json args) const { return json::parse(tools.execute(name, args)); }
    // The starter files are deleted before the given ones are written; otherwise they would show
    // up in the listings, counts and byte totals.
    std::string project(const std::vector<std::pair<std::string, std::string>>& files)
    {
        auto id = store.createProject("Audit", WebProjectTemplate::blank).id;
        for (const auto& starter : store.listFiles(id))
            if (!starter.isDirectory)
                store.deleteFile(id, starter.path);
        for (const auto& [path, content] : files)
            EXPECT_TRUE(store.writeFile(id, path, content)) << path;
        return id;
    }
    std::vector<std::string> paths(const json& list) const
    {
        std::vector<std::string> found;
        for (const auto& entry : list)
            found.push_back(entry.value("path", ""));
        return found;
    }

    // Members are built in this order and destroyed in reverse. The templates use the center and
    // queue, the store uses the templates and keychain, and the tools use both stores, so each has
    // to stay below what it refers to.
    test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    WebTemplateStore templates { { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} } };
    WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    WebDesignerTools tools { store, templates };
};

TEST(WebAuditCut, LinesAreCountedByLineFeedAndCutWithTheMarker)
{
    struct Case {
        std::string text;
        std::int64_t cap;
        std::int64_t lineCount;
        std::string content;
    };
    // A final line feed starts one more, empty line, so lines(400) counts 401 and is cut at 400,
    // although only that empty line is lost. Empty text counts as one line. A carriage return is
    // ordinary text and stays at the end of the kept line. The row of 5000 x's shows that the line
    // cap does not limit a line's length.
    const Case cases[] = {
        { lines(400), 400, 401, lines(400, "") + "\n[truncated: the first 400 of 401 lines shown, 1 left out]" },
        { lines(400, ""), 400, 400, lines(400, "") },
        { "", 400, 1, "" },
        { "a\r\nb\r\n", 2, 3, "a\r\nb\r" + marker(2, 3) },
        { std::string(5000, 'x'), 20, 1, std::string(5000, 'x') },
    };
    for (const auto& c : cases) {
        auto file = WebAuditService::cutText("f.txt", 0, c.text, c.cap, WebAuditService::kMaxFileContentBytes);
        EXPECT_EQ(file.lineCount, c.lineCount) << c.text.size();
        EXPECT_EQ(file.content, c.content) << c.text.size();
        // The flag has to be set exactly when the content differs from the text handed in.
        EXPECT_EQ(file.truncated, c.content != c.text);
    }
    // A minified file is one line, cut at the byte bound, never inside a character.
    std::string minified;
    // Each repeat is 8 bytes, two of them for the "é", so a cut at a bare byte count could split
    // that character.
    while (minified.size() < 5 * 1024 * 1024)
        minified += "é{a:1};";
    auto cut = WebAuditService::cutText("app.min.js", 0, minified, 400, WebAuditService::kMaxFileContentBytes);
    EXPECT_TRUE(cut.truncated);
    // The kept length is found from where the marker starts. The search is unambiguous because the
    // sample has no line feed of its own.
    const auto kept = cut.content.substr(0, cut.content.rfind("\n[truncated: ")).size();
    EXPECT_EQ(cut.content.substr(kept), marker(kept, minified.size(), "bytes"));
    EXPECT_LE(kept, WebAuditService::kMaxFileContentBytes);
    // Stepping back to a whole character may cost a few bytes, but not a whole 8-byte repeat.
    EXPECT_GT(kept, WebAuditService::kMaxFileContentBytes - 8);
    EXPECT_EQ(cut.content.substr(0, kept), minified.substr(0, kept));
    // UTF-8 continuation bytes have the top bits 10. The first byte left out must not be one, or
    // the cut would fall inside a character.
    EXPECT_NE(static_cast<unsigned char>(minified[kept]) & 0xC0, 0x80);
}

TEST(WebAuditCut, RendererTextsAndBounds)
{
    using Side = std::pair<std::int64_t, std::int64_t>;
    // A whole number of seconds still prints one decimal, while 0.25 keeps both of its own.
    EXPECT_EQ(PageRenderer::timeoutText(15), "timed out after 15.0s waiting for page load");
    EXPECT_EQ(PageRenderer::timeoutText(0.25), "timed out after 0.25s waiting for page load");
    // Each side is held between 64 and 4096 separately, so a very large viewport loses its
    // proportions.
    EXPECT_EQ(PageRenderer::clampedViewport(10, -3), Side(64, 64));
    EXPECT_EQ(PageRenderer::clampedViewport(1280, 800), Side(1280, 800));
    EXPECT_EQ(PageRenderer::clampedViewport(9000, 1'000'000), Side(4096, 4096));
    // A negative wait becomes zero and a huge one the maximum, so the renderer never gets an
    // endless delay.
    EXPECT_EQ(PageRenderer::clampedSettle(-1), 0);
    EXPECT_EQ(PageRenderer::clampedSettle(1e300), PageRenderer::kMaxSettleSeconds);
}

TEST_F(WebAuditTest, FilesAreReadListedAndOrderedByKind)
{
    auto id = project({ { "notes.txt", "n" }, { "README.md", "# r" }, { "data.json", "{}" }, { "js/app.js", "x()" }, { "css/a.css", "a{}" },
        { "index.html", "<h1>Hi</h1>" }, { "about.htm", "about" }, { "about/index.html", "sub" }, { "INDEX.HTML", "shout" },
        { "logo.SVG", "<svg/>" }, { "photo.JPG", "jpg" }, { "archive.zip", "zip" }, { "empty.css", "" },
        { "assets/gallery/cards.json", "[]" }, { "assets/gallery/p1.png", "png" }, { "assets/lib/three.module.js", "three" },
        { "node_modules/x/index.js", "x" }, { ".git/config", "[core]" } });

    auto audit = call("web_project_audit", { { "project_id", id } });
    // Kinds come in a fixed order, here HTML, CSS, JavaScript, JSON, Markdown, SVG and plain text,
    // with code point order inside each. Capitals therefore lead, and "about.htm" precedes
    // "about/index.html" because a dot sorts before a slash.
    EXPECT_EQ(paths(audit["code_files"]),
        (std::vector<std::string> { "INDEX.HTML", "about.htm", "about/index.html", "index.html", "css/a.css", "empty.css", "js/app.js",
            "data.json", "README.md", "logo.SVG", "notes.txt" }));
    // Pages are the HTML files at the top of the project, so about/index.html is read as code but
    // not listed here.
    EXPECT_EQ(audit["pages"], json({ "INDEX.HTML", "about.htm", "index.html" }));
    // An empty file is still read and counts as one line, in keeping with the cutter.
    EXPECT_EQ(audit["code_files"][5], (json { { "content", "" }, { "line_count", 1 }, { "path", "empty.css" }, { "size", 0 }, { "truncated", false } }));
    json kinds = json::object();
    for (const auto& asset : audit["assets"])
        kinds[asset["path"].get<std::string>()] = asset["kind"];
    // The place of a file can outweigh its type: cards.json and the library module count as
    // generated, while the picture beside cards.json is still an image.
    EXPECT_EQ(kinds,
        (json { { ".git/config", "generated" }, { "archive.zip", "other" }, { "assets/gallery/cards.json", "generated" },
            { "assets/gallery/p1.png", "image" }, { "assets/lib/three.module.js", "generated" }, { "node_modules/x/index.js", "generated" },
            { "photo.JPG", "image" } }));
    // Totals cover everything, the 11 code files and the 7 assets, whether or not their content
    // was read.
    EXPECT_EQ(audit["total_files"], 18);
    EXPECT_EQ(audit["total_bytes"], 65);
    // The audit goes on without a renderer and reports the picture's failure in a field of its
    // own.
    EXPECT_EQ(audit["screenshot_error"], "renderer unavailable");

    // The flag moves generated text files into the code list. .git/config stays an asset even
    // then, but its kind changes from "generated" to "other".
    auto generated = call("web_project_audit", { { "project_id", id }, { "include_generated", true } });
    const auto code = paths(generated["code_files"]);
    for (const char* read : { "assets/lib/three.module.js", "node_modules/x/index.js", "assets/gallery/cards.json" })
        EXPECT_NE(std::ranges::find(code, read), code.end()) << read;
    EXPECT_EQ(generated["assets"][0], (json { { "kind", "other" }, { "path", ".git/config" }, { "size", 6 } }));
    // The text "true" is not a boolean and is ignored, which leaves the 11 files of the plain
    // audit.
    EXPECT_EQ(call("web_project_audit", { { "project_id", id }, { "include_generated", "true" } })["code_files"].size(), 11U);
}

TEST_F(WebAuditTest, TheToolReadsItsArgumentsByType)
{
    auto id = project({ { "index.html", lines(500) }, { "css/site.css", "body{}" } });
    auto shown = [&](json cap) {
        json args = { { "project_id", id } };
        // A null cap means that the argument is left out, which tests the default.
        if (!cap.is_null())
            args["max_lines_per_file"] = cap;
        return call("web_project_audit", args)["code_files"][0]["content"].get<std::string>();
    };
    // A cap of 5 is raised to 20 and 100.9 loses its fraction. Text, no value and a number too
    // large to use all end at 400. The marker says 501 because 500 lines ending in a line feed
    // count one more.
    const std::pair<json, int> caps[] = { { 5, 20 }, { 100, 100 }, { 100.9, 100 }, { "100", 400 }, { nullptr, 400 }, { 1e300, 400 } };
    for (const auto& [cap, kept] : caps)
        EXPECT_EQ(shown(cap), lines(kept, "") + marker(static_cast<std::size_t>(kept), 501)) << cap;

    auto text = tools.execute("web_project_audit", { { "project_id", id } });
    std::vector<std::string> keys;
    // The parsed value is kept in a variable because items() only refers to it; a temporary could
    // be gone before the loop reads it. The library sorts object keys, so this checks which keys
    // there are, not their order in the text.
    const auto parsed = json::parse(text);
    for (const auto& [key, value] : parsed.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "assets", "code_files", "ok", "pages", "project_id", "screenshot_error", "total_bytes", "total_files" }));
    // The tool writes slashes as "\/", which the raw text shows and parsing undoes, so the paths
    // compared next have plain slashes.
    EXPECT_NE(text.find(R"("path":"css\/site.css")"), std::string::npos);
    EXPECT_EQ(paths(json::parse(text)["code_files"]), (std::vector<std::string> { "index.html", "css/site.css" }));

    // An empty id, a number and null are all answered as if no id had been given.
    for (const json& missing : { json(""), json(7), json(nullptr) })
        for (const char* tool : { "web_project_audit", "web_screenshot" })
            EXPECT_EQ(call(tool, { { "project_id", missing } })["error"], "missing 'project_id'") << tool << missing;
    for (const char* tool : { "web_project_audit", "web_screenshot" }) {
        EXPECT_EQ(call(tool, { { "project_id", "abc123" } })["error"], "project not found: abc123");
        // An id shaped like a path is treated as any unknown id.
        EXPECT_EQ(call(tool, { { "project_id", "../.." } })["error"], "project not found: ../..");
    }
    EXPECT_EQ(tools.execute("web_screenshot", { { "project_id", id } }), R"({"error":"screenshot failed: renderer unavailable","ok":false})");
}

TEST_F(WebAuditTest, OneAuditHandsOverAtMostItsOutputBound)
{
    std::vector<std::pair<std::string, std::string>> files;
    const std::string big(190 * 1024, 'a');
    // Two-digit numbers keep the name order equal to the number order, so which file meets the
    // bound is known. At 190 KiB each, the files are not cut singly, and only the shared bound
    // comes into play.
    for (int i = 10; i < 22; ++i)
        files.push_back({ "js/part" + std::to_string(i) + ".js", big });
    auto id = project(files);
    auto audit = call("web_project_audit", { { "project_id", id } });
    ASSERT_EQ(audit["code_files"].size(), 12U);
    std::size_t total = 0;
    for (const auto& file : audit["code_files"])
        total += file["content"].get<std::string>().size();
    // Ten files fit whole and the eleventh gets what is left. The subtraction is unsigned, so it
    // holds only while the bound is at least ten times 194560, or 1945600 bytes.
    const auto lastKept = WebAuditService::kMaxTotalContentBytes - 10 * big.size();
    const auto lastMarker = marker(lastKept, big.size(), "bytes");
    // Past the bound only the markers: the last file read in part, and one read not at all.
    const auto unread = "[truncated: the first 0 of " + std::to_string(big.size()) + " bytes shown, " + std::to_string(big.size()) + " left out]";
    // Markers are added on top of the bound, so the content handed over can exceed it by their
    // length.
    EXPECT_EQ(total, WebAuditService::kMaxTotalContentBytes + lastMarker.size() + unread.size());
    EXPECT_EQ(audit["code_files"][10]["content"], big.substr(0, lastKept) + lastMarker);
    // A file that was not read reports zero lines, unlike an empty one, which reports one. Its
    // size is still the real size on disk.
    EXPECT_EQ(audit["code_files"][11], (json { { "content", unread }, { "line_count", 0 }, { "path", "js/part21.js" },
                                          { "size", big.size() }, { "truncated", true } }));
}

} // namespace
} // namespace kiv::webdesigner
