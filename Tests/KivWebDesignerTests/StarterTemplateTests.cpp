// The nine starter sites as a new project receives them.

#include "KivWebDesigner/StarterTemplates.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::webdesigner {
namespace {

// The starter sites are generated in memory and checked for their file lists, their escaping of
// the project name, their ids and the links of the multipage site. templateFiles() returns path
// and content pairs, and paths() keeps the paths in order so that whole lists can be compared.
// That order matters beyond the listing, since several checks pick a file by its index. Loops over
// kAllTemplates bring a newly added template under the common checks.
std::vector<std::string> paths(const std::vector<TemplateFile>& files)
{
    std::vector<std::string> names;
    for (const auto& [path, content] : files)
        names.push_back(path);
    return names;
}

TEST(StarterTemplates, EachWritesItsFilesInOrder)
{
    // A template in kAllTemplates without a row here makes at() throw, so a new starter site needs
    // its list added to this map.
    const std::map<WebProjectTemplate, std::vector<std::string>> expected = {
        { WebProjectTemplate::blank, { "index.html", "css/styles.css", "js/app.js" } },
        { WebProjectTemplate::landingPage, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::portfolio, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::article, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::product, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::links, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::darkPortfolio, { "index.html", "css/styles.css" } },
        { WebProjectTemplate::showroom3d, { "index.html", "assets/gallery/cards.json", "README.md" } },
        { WebProjectTemplate::multipage, { "index.html", "about.html", "work.html", "contact.html", "css/styles.css", "js/nav.js" } },
    };
    for (auto kind : kAllTemplates) {
        EXPECT_EQ(paths(templateFiles(kind, "Shop")), expected.at(kind)) << rawValue(kind);
        // Two runs have to give equal text, which rules out a time stamp or random value in the
        // generated files.
        EXPECT_EQ(templateFiles(kind, "Shop"), templateFiles(kind, "Shop")) << rawValue(kind);
        EXPECT_EQ(builtinTemplate(builtinTemplateID(kind)), kind);
    }
    // Index 2 is js/app.js and, on the next line, index 1 is cards.json, which starts as an empty
    // JSON array.
    EXPECT_EQ(templateFiles(WebProjectTemplate::blank, "Shop")[2].second, "// app entry\n");
    EXPECT_EQ(templateFiles(WebProjectTemplate::showroom3d, "Shop")[1].second, "[]\n");
}

TEST(StarterTemplates, TheNameIsEscapedInEveryTitleAndHeadingButTheShowroomReadme)
{
    // The name ends in text that already looks escaped. It has to be escaped again, "&amp;" to
    // "&amp;amp;", or the page would show a plain "&" in place of what was typed.
    constexpr std::string_view name = R"(A & "B" <C> &amp;)";
    constexpr std::string_view escaped = "A &amp; &quot;B&quot; &lt;C&gt; &amp;amp;";
    for (auto kind : kAllTemplates) {
        for (const auto& [path, content] : templateFiles(kind, name)) {
            // The README is Markdown, not HTML, so the name stands in it exactly as typed.
            if (path == "README.md") {
                EXPECT_TRUE(content.starts_with("# " + std::string(name) + " — 3D Showroom\n")) << content;
                continue;
            }
            if (!path.ends_with(".html"))
                continue;
            EXPECT_EQ(content.find("<C>"), std::string::npos) << rawValue(kind) << " " << path;
            // The slice runs from the opening tag up to the closing one. A page without a title
            // makes substr throw, which also fails the test.
            auto title = content.substr(content.find("<title>"), content.find("</title>") - content.find("<title>"));
            // The title only has to contain the name, since pages add words of their own, as in
            // "Home — Studio".
            EXPECT_NE(title.find(escaped), std::string::npos) << rawValue(kind) << " " << path << ": " << title;
            // The dark portfolio is exempt from the heading check, and so are the inner pages,
            // whose headings name the page, as "About" does.
            if (path == "index.html" && kind != WebProjectTemplate::darkPortfolio) {
                EXPECT_NE(content.find("<h1>" + std::string(escaped) + "</h1>"), std::string::npos) << rawValue(kind);
            }
        }
    }
}

TEST(StarterTemplates, TemplateIDsMatchExactly)
{
    EXPECT_EQ(builtinTemplate("builtin.landing"), WebProjectTemplate::landingPage);
    // Wrong case, an unknown id and a display name all fall back to the blank template, so a
    // caller cannot tell a mistyped id from a request for blank.
    EXPECT_EQ(builtinTemplate("builtin.Landing"), WebProjectTemplate::blank);
    EXPECT_EQ(builtinTemplate("builtin.nope"), WebProjectTemplate::blank);
    EXPECT_EQ(builtinTemplate("Landing Page"), WebProjectTemplate::blank);
    // The id is not always the enumerator's name, so it cannot be derived from it.
    EXPECT_EQ(builtinTemplateID(WebProjectTemplate::darkPortfolio), "builtin.dark");
}

TEST(StarterTemplates, TheMultipageHomeLinksToItselfAndEveryPageNamesItsSlug)
{
    // Index 0 is the home page, 1 is about.html and 5 is js/nav.js. The references below stay
    // valid as long as this vector is not changed.
    auto files = templateFiles(WebProjectTemplate::multipage, "Studio");
    const auto& home = files[0].second;
    const auto& about = files[1].second;
    EXPECT_NE(home.find("<body data-page=\"index\">"), std::string::npos);
    // The home page links to itself as "./", while the about page has to name "index.html" for the
    // same target. The slug stays "index" in both.
    EXPECT_NE(home.find("<a class=\"brand\" href=\"./\">Studio</a>"), std::string::npos);
    EXPECT_NE(home.find("<a href=\"./\" data-slug=\"index\">Home</a>"), std::string::npos);
    EXPECT_NE(home.find("<title>Home — Studio</title>"), std::string::npos);
    EXPECT_NE(about.find("<a class=\"brand\" href=\"index.html\">Studio</a>"), std::string::npos);
    EXPECT_NE(about.find("<a href=\"index.html\" data-slug=\"index\">Home</a>"), std::string::npos);
    // The body names its page with the same kind of slug the links carry in data-slug, which is
    // "index" for the home page and "about" here.
    EXPECT_NE(about.find("<body data-page=\"about\">"), std::string::npos);
    EXPECT_NE(about.find("    <h1>About</h1>"), std::string::npos);
    EXPECT_NE(files[5].second.find("is-active"), std::string::npos);
}

} // namespace
} // namespace kiv::webdesigner
