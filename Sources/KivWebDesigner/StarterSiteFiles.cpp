/*
 * Links the starter sites' files into the binary as raw bytes and looks them up by path. Each
 * macro line makes the assembler include one file between two symbols, and the table in
 * starterFile pairs a path with the span between them. A new file therefore needs both a macro
 * line and a table row, and the array's size has to grow with it. Nothing is read from disk at run
 * time, and the views handed out point straight into read-only data.
 */
#include "KivWebDesigner/StarterSiteFiles.h"

#include <algorithm>
#include <array>

// The starter sites' files are linked in as they are; the folder comes from
// the build.
#define KIV_STARTER_FILE(symbol, file)                                                                                              \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n.hidden " #symbol "\n" #symbol ":\n.incbin \"" KIV_STARTER_SITES_DIR \
            "/" file "\"\n.global " #symbol "_end\n.hidden " #symbol "_end\n" #symbol "_end:\n.byte 0\n.previous\n");               \
    extern "C" const char symbol[];                                                                                                 \
    extern "C" const char symbol##_end[];

// Each line places a start symbol, the file's bytes, an end symbol and one zero byte in .rodata,
// then declares both symbols to C++. The zero byte comes after the end symbol, so it is not part
// of the file's length. ".previous" returns to the section the compiler was writing to; without
// it, whatever followed would land in .rodata. KIV_STARTER_SITES_DIR has to be a string literal,
// since it is joined to the neighbouring literals, and a file that is absent stops the build at
// ".incbin".
KIV_STARTER_FILE(kiv_starter_article_index_html, "article/index.html")
KIV_STARTER_FILE(kiv_starter_article_styles_css, "article/styles.css")
KIV_STARTER_FILE(kiv_starter_blank_styles_css, "blank/styles.css")
KIV_STARTER_FILE(kiv_starter_dark_portfolio_index_html, "dark-portfolio/index.html")
KIV_STARTER_FILE(kiv_starter_dark_portfolio_styles_css, "dark-portfolio/styles.css")
KIV_STARTER_FILE(kiv_starter_landing_index_html, "landing/index.html")
KIV_STARTER_FILE(kiv_starter_landing_styles_css, "landing/styles.css")
KIV_STARTER_FILE(kiv_starter_links_index_html, "links/index.html")
KIV_STARTER_FILE(kiv_starter_links_styles_css, "links/styles.css")
KIV_STARTER_FILE(kiv_starter_multipage_about_html, "multipage/about.html")
KIV_STARTER_FILE(kiv_starter_multipage_contact_html, "multipage/contact.html")
KIV_STARTER_FILE(kiv_starter_multipage_index_html, "multipage/index.html")
KIV_STARTER_FILE(kiv_starter_multipage_nav_js, "multipage/nav.js")
KIV_STARTER_FILE(kiv_starter_multipage_styles_css, "multipage/styles.css")
KIV_STARTER_FILE(kiv_starter_multipage_work_html, "multipage/work.html")
KIV_STARTER_FILE(kiv_starter_portfolio_index_html, "portfolio/index.html")
KIV_STARTER_FILE(kiv_starter_portfolio_styles_css, "portfolio/styles.css")
KIV_STARTER_FILE(kiv_starter_product_index_html, "product/index.html")
KIV_STARTER_FILE(kiv_starter_product_styles_css, "product/styles.css")
KIV_STARTER_FILE(kiv_starter_showroom3d_README_md, "showroom3d/README.md")
KIV_STARTER_FILE(kiv_starter_showroom3d_index_html, "showroom3d/index.html")
KIV_STARTER_FILE(kiv_starter_showroom3d_showroom_js, "showroom3d/showroom.js")
KIV_STARTER_FILE(kiv_starter_showroom3d_styles_css, "showroom3d/styles.css")

namespace kiv::webdesigner {

namespace {

// Both views refer to storage that lasts as long as the program, so a row owns nothing and can be
// copied freely.
struct StarterFile {
    std::string_view path;
    std::string_view bytes;
};

// The length is the distance between the two symbols, not a search for a terminator, so a file may
// hold zero bytes and an empty file gives an empty view.
std::string_view between(const char* begin, const char* end)
{
    return { begin, static_cast<std::size_t>(end - begin) };
}

} // namespace

std::string_view starterFile(std::string_view path)
{
    // Built on the first call, which C++ makes safe for several threads at once, and constant
    // afterwards. The distance between two linker symbols is no constant expression, so the table
    // cannot be constexpr. More than 23 rows do not compile; fewer would leave entries with an
    // empty path at the end.
    static const std::array<StarterFile, 23> files { {
        { "article/index.html", between(kiv_starter_article_index_html, kiv_starter_article_index_html_end) },
        { "article/styles.css", between(kiv_starter_article_styles_css, kiv_starter_article_styles_css_end) },
        { "blank/styles.css", between(kiv_starter_blank_styles_css, kiv_starter_blank_styles_css_end) },
        { "dark-portfolio/index.html", between(kiv_starter_dark_portfolio_index_html, kiv_starter_dark_portfolio_index_html_end) },
        { "dark-portfolio/styles.css", between(kiv_starter_dark_portfolio_styles_css, kiv_starter_dark_portfolio_styles_css_end) },
        { "landing/index.html", between(kiv_starter_landing_index_html, kiv_starter_landing_index_html_end) },
        { "landing/styles.css", between(kiv_starter_landing_styles_css, kiv_starter_landing_styles_css_end) },
        { "links/index.html", between(kiv_starter_links_index_html, kiv_starter_links_index_html_end) },
        { "links/styles.css", between(kiv_starter_links_styles_css, kiv_starter_links_styles_css_end) },
        { "multipage/about.html", between(kiv_starter_multipage_about_html, kiv_starter_multipage_about_html_end) },
        { "multipage/contact.html", between(kiv_starter_multipage_contact_html, kiv_starter_multipage_contact_html_end) },
        { "multipage/index.html", between(kiv_starter_multipage_index_html, kiv_starter_multipage_index_html_end) },
        { "multipage/nav.js", between(kiv_starter_multipage_nav_js, kiv_starter_multipage_nav_js_end) },
        { "multipage/styles.css", between(kiv_starter_multipage_styles_css, kiv_starter_multipage_styles_css_end) },
        { "multipage/work.html", between(kiv_starter_multipage_work_html, kiv_starter_multipage_work_html_end) },
        { "portfolio/index.html", between(kiv_starter_portfolio_index_html, kiv_starter_portfolio_index_html_end) },
        { "portfolio/styles.css", between(kiv_starter_portfolio_styles_css, kiv_starter_portfolio_styles_css_end) },
        { "product/index.html", between(kiv_starter_product_index_html, kiv_starter_product_index_html_end) },
        { "product/styles.css", between(kiv_starter_product_styles_css, kiv_starter_product_styles_css_end) },
        { "showroom3d/README.md", between(kiv_starter_showroom3d_README_md, kiv_starter_showroom3d_README_md_end) },
        { "showroom3d/index.html", between(kiv_starter_showroom3d_index_html, kiv_starter_showroom3d_index_html_end) },
        { "showroom3d/showroom.js", between(kiv_starter_showroom3d_showroom_js, kiv_starter_showroom3d_showroom_js_end) },
        { "showroom3d/styles.css", between(kiv_starter_showroom3d_styles_css, kiv_starter_showroom3d_styles_css_end) },
    } };
    // A linear search with exact comparison: "showroom3d/README.md" needs its capitals, and a
    // leading "/" finds nothing. A caller cannot tell an unknown path from an empty file, since
    // both give an empty view.
    auto found = std::ranges::find(files, path, &StarterFile::path);
    return found == files.end() ? std::string_view {} : found->bytes;
}

} // namespace kiv::webdesigner
