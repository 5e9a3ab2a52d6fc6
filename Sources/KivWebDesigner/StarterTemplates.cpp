/*
 * Builds the file lists of the built-in starter sites in memory; writing them is left to the
 * caller. templateFiles escapes the project name once and picks a builder, which joins fixed
 * markup with texts from starterFile and puts the name where "{name}" stands or where its own
 * markup needs it. Most builders share pageHead, so they must also supply the css/styles.css that
 * this head links to. The ids are tied to the template kinds by position alone.
 */
#include "KivWebDesigner/StarterTemplates.h"

#include "KivWebDesigner/SiteText.h"
#include "KivWebDesigner/StarterSiteFiles.h"

#include "KivText/Text.h"

#include <array>

namespace kiv::webdesigner {

namespace {

// The order is a contract: builtinTemplateID indexes this array with the enum's value, and
// builtinTemplate uses the same index in kAllTemplates. Moving an entry here alone would give
// templates each other's ids.
constexpr std::array<std::string_view, 9> kTemplateIDs { "builtin.blank", "builtin.landing", "builtin.portfolio", "builtin.article",
    "builtin.product", "builtin.links", "builtin.dark", "builtin.showroom3d", "builtin.multipage" };

// The doctype, the language, the character set, the viewport, the title and
// the starter stylesheet, through the end of the head.
std::string pageHead(std::string_view title)
{
    std::string head = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    head += title;
    head += "</title>\n<link rel=\"stylesheet\" href=\"css/styles.css\">\n</head>\n";
    return head;
}

// Puts title and body in unescaped, so the caller must have escaped any project name in them.
std::string page(std::string_view title, std::string_view body)
{
    std::string text = pageHead(title);
    text += "<body>\n";
    text += body;
    text += "</body>\n</html>\n";
    return text;
}

// Replaces every "{name}" of `pattern` with `name`.
std::string withName(std::string_view pattern, std::string_view name)
{
    constexpr std::string_view marker = "{name}";
    std::string text;
    std::size_t from = 0;
    // Searching goes on in `pattern` behind the marker, never in the text already built, so a name
    // that itself holds "{name}" is not expanded again. For "<h1>{name}</h1>" the marker is at 4
    // and the next search starts at 10.
    for (auto at = pattern.find(marker); at != std::string_view::npos; at = pattern.find(marker, from)) {
        text += pattern.substr(from, at - from);
        text += name;
        from = at + marker.size();
    }
    text += pattern.substr(from);
    return text;
}

// Only the stylesheet comes from the starter files; the page and script are written here. The
// paths in the list have to match the links in the markup: css/styles.css from pageHead and
// js/app.js from the body.
std::vector<TemplateFile> blank(std::string_view name)
{
    return {
        { "index.html", page(name, withName("<main>\n<h1>{name}</h1>\n<p>Edit this file to start building.</p>\n</main>\n"
                                            "<script src=\"js/app.js\"></script>\n",
                                   name)) },
        { "css/styles.css", std::string(starterFile("blank/styles.css")) },
        { "js/app.js", "// app entry\n" },
    };
}

// A site of one page and its stylesheet, both kept in the starter's folder.
std::vector<TemplateFile> onePageSite(std::string_view folder, std::string_view name)
{
    // A string, so that the file names can be appended to it. The folder comes without a closing
    // slash, and one that starterFile does not know would give empty texts rather than an error.
    const std::string prefix(folder);
    return {
        { "index.html", page(name, withName(starterFile(prefix + "/index.html"), name)) },
        { "css/styles.css", std::string(starterFile(prefix + "/styles.css")) },
    };
}

std::vector<TemplateFile> showroom3D(std::string_view rawName)
{
    // Takes the raw name, unlike the other builders, because the README needs it unescaped.
    // Passing an escaped name would escape it twice in the page.
    const std::string name = text::escapedHTML(rawName);
    // Has its own head instead of pageHead's, because the stylesheet goes inside the page and no
    // css/styles.css is delivered.
    std::string index = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    index += name;
    index += "</title>\n<style>\n";
    index += starterFile("showroom3d/styles.css");
    index += "</style>\n</head>\n<body>\n";
    index += withName(starterFile("showroom3d/index.html"), name);
    // The script goes in without name replacement. Only the closing script tag is written here, so
    // the opening one has to come from the starter texts joined just before it.
    index += starterFile("showroom3d/showroom.js");
    index += "</script>\n</body>\n</html>\n";
    // The file's text follows the name directly, so the line break that ends the heading has to
    // come from the file itself.
    std::string readme = std::string("# ") + std::string(rawName) + std::string(starterFile("showroom3d/README.md"));
    return { { "index.html", std::move(index) }, { "assets/gallery/cards.json", "[]\n" }, { "README.md", std::move(readme) } };
}

// The views point at literals and linked-in files, so the rows own nothing.
struct MultipagePage {
    std::string_view file;
    std::string_view slug;
    std::string_view title;
    std::string_view heading; // empty: the project name
    std::string_view body;
};

// Lays one page out in the frame that the four pages share. `name` must be escaped already, as it
// goes into the title, the header, the footer and possibly the heading.
std::string multipageDocument(const MultipagePage& layout, std::string_view name)
{
    const bool home = layout.slug == "index";
    // The home page links to itself as "./", the other pages to it as "index.html".
    const std::string_view homeLink = home ? "./" : "index.html";
    std::string title = std::string(layout.title) + " — " + std::string(name);
    std::string text = pageHead(title);
    // The slug equals the data-slug of this page's own link in the navigation below. A further
    // page needs the same slug in both places, and its link added here by hand.
    text += "<body data-page=\"" + std::string(layout.slug) + "\">\n";
    text += "  <header class=\"site\">\n";
    text += "    <a class=\"brand\" href=\"" + std::string(homeLink) + "\">" + std::string(name) + "</a>\n";
    text += "    <nav class=\"primary\">\n";
    text += "      <a href=\"" + std::string(homeLink) + "\" data-slug=\"index\">Home</a>\n";
    text += "      <a href=\"about.html\" data-slug=\"about\">About</a>\n";
    text += "      <a href=\"work.html\" data-slug=\"work\">Work</a>\n";
    text += "      <a href=\"contact.html\" data-slug=\"contact\">Contact</a>\n";
    text += "    </nav>\n  </header>\n";
    text += "  <main class=\"page\">\n";
    // An empty heading, as on the home page, shows the project's name. The body after it is put in
    // as it is, without a search for "{name}".
    text += "    <h1>" + std::string(layout.heading.empty() ? name : layout.heading) + "</h1>\n";
    text += layout.body;
    text += "  </main>\n";
    text += "  <footer class=\"site\">\n    <span>© " + std::string(name) + "</span>\n  </footer>\n";
    text += "  <script src=\"js/nav.js\"></script>\n</body>\n</html>\n";
    return text;
}

std::vector<TemplateFile> multipage(std::string_view name)
{
    const std::array<MultipagePage, 4> pages { {
        { "index.html", "index", "Home", "", starterFile("multipage/index.html") },
        { "about.html", "about", "About", "About", starterFile("multipage/about.html") },
        { "work.html", "work", "Work", "Work", starterFile("multipage/work.html") },
        { "contact.html", "contact", "Contact", "Contact", starterFile("multipage/contact.html") },
    } };
    std::vector<TemplateFile> files;
    for (const auto& layout : pages)
        files.emplace_back(std::string(layout.file), multipageDocument(layout, name));
    files.emplace_back("css/styles.css", std::string(starterFile("multipage/styles.css")));
    files.emplace_back("js/nav.js", std::string(starterFile("multipage/nav.js")));
    return files;
}

} // namespace

std::string_view builtinTemplateID(WebProjectTemplate kind)
{
    // The value is not range-checked, so `kind` has to be one of the nine listed templates.
    return kTemplateIDs[static_cast<std::size_t>(kind)];
}

WebProjectTemplate builtinTemplate(std::string_view templateID)
{
    for (std::size_t index = 0; index < kTemplateIDs.size(); ++index)
        if (kTemplateIDs[index] == templateID)
            return kAllTemplates[index];
    return WebProjectTemplate::blank;
}

std::vector<TemplateFile> templateFiles(WebProjectTemplate kind, std::string_view rawName)
{
    // The one place where the name is escaped for the builders that take it ready for HTML;
    // showroom3D gets the raw one.
    const std::string name = text::escapedHTML(rawName);
    switch (kind) {
    case WebProjectTemplate::blank:
        return blank(name);
    case WebProjectTemplate::landingPage:
        return onePageSite("landing", name);
    case WebProjectTemplate::portfolio:
        return onePageSite("portfolio", name);
    case WebProjectTemplate::article:
        return onePageSite("article", name);
    case WebProjectTemplate::product:
        return onePageSite("product", name);
    case WebProjectTemplate::links:
        return onePageSite("links", name);
    case WebProjectTemplate::darkPortfolio:
        return onePageSite("dark-portfolio", name);
    case WebProjectTemplate::showroom3d:
        return showroom3D(rawName);
    case WebProjectTemplate::multipage:
        return multipage(name);
    }
    // Reached only when `kind` holds a value that is none of the cases. The switch has no default,
    // so a compiler can warn when a new template is not handled.
    return blank(name);
}

} // namespace kiv::webdesigner
