/*
 * Builds a folder tree from a flat list of project paths, sorts it, and flattens its open part
 * into rows that carry their depth; it also picks icons and starter text by file extension. The
 * flattening takes children in the order it finds them, so the sorting at the end of buildTree
 * decides what the user sees. Nothing is kept between calls: the open folders come in as a set of
 * full paths, which therefore still fits after the tree is built anew.
 */
#include "ProjectFileTree.h"

#include "EditorFiles.h"

#include "KivText/Collation.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace kiv::webdesigner::views {

namespace {

// Empty pieces are dropped, so "/a//b/" gives a and b, and "/" gives none. The views point into
// the given path, which must outlive them.
std::vector<std::string_view> pieces(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // After a trailing slash, start equals the path's size; that last round finds no slash, adds
    // nothing and leaves the loop.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The returned pointer stays valid while siblings are added: the vector holds unique_ptrs, and
// only those move when it grows. buildTree relies on this for its folder map.
TreeNode* appendNode(TreeNode& parent, std::string_view name, const std::string& fullPath, bool isDirectory)
{
    auto node = std::make_unique<TreeNode>();
    node->name = std::string(name);
    node->fullPath = fullPath;
    node->isDirectory = isDirectory;
    if (!isDirectory)
        node->ext = pathExtension(name);
    parent.children.push_back(std::move(node));
    return parent.children.back().get();
}

// A closed folder hides everything below it, including inner folders that are still in the set;
// those show open again once it is reopened.
void walk(const TreeNode& node, int depth, const std::set<std::string, std::less<>>& expanded, std::vector<FlatRow>& rows)
{
    for (const auto& child : node.children) {
        rows.push_back({ child->fullPath, child->name, child->isDirectory, child->ext, depth });
        if (child->isDirectory && expanded.contains(child->fullPath))
            walk(*child, depth + 1, expanded, rows);
    }
}

// iconName compares these keys exactly, so they must be in lower case and without a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kIcons = { {
    { "html", "chevron.left.slash.chevron.right" },
    { "htm", "chevron.left.slash.chevron.right" },
    { "css", "paintbrush" },
    { "js", "curlybraces" },
    { "mjs", "curlybraces" },
    { "json", "list.bullet.indent" },
    { "md", "doc.text" },
    { "txt", "doc.text" },
    { "svg", "scribble.variable" },
    { "png", "photo" },
    { "jpg", "photo" },
    { "jpeg", "photo" },
    { "webp", "photo" },
    { "gif", "photo" },
    { "avif", "photo" },
    { "mp3", "waveform" },
    { "m4a", "waveform" },
    { "wav", "waveform" },
    { "ogg", "waveform" },
    { "glb", "cube" },
    { "gltf", "cube" },
    { "usdz", "cube" },
    { "obj", "cube" },
    { "stl", "cube" },
} };

constexpr std::string_view kStarterPage = "<!doctype html>\n"
                                          "<html lang=\"en\">\n"
                                          "<head>\n"
                                          "<meta charset=\"utf-8\">\n"
                                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                          "<title>New page</title>\n"
                                          "</head>\n"
                                          "<body>\n"
                                          "<h1>New page</h1>\n"
                                          "</body>\n"
                                          "</html>";

} // namespace

// Folders are made when a path first needs them, whether listed themselves or only implied: a
// listing of just a/b.txt gives folder a with b.txt in it.
std::unique_ptr<TreeNode> buildTree(const std::vector<WebProjectFile>& files)
{
    auto root = std::make_unique<TreeNode>();
    root->isDirectory = true;
    // Maps a full path to its folder node, so that a shared folder is made once: after a/b.txt,
    // the entry a/c.txt finds a here and adds only the file.
    std::map<std::string, TreeNode*, std::less<>> folders { { "", root.get() } };
    auto sorted = files;
    // The later sort by name is stable, so names that tie there keep this path order.
    std::ranges::stable_sort(sorted, {}, &WebProjectFile::path);
    for (const auto& entry : sorted) {
        const auto parts = pieces(entry.path);
        if (parts.empty())
            continue;
        TreeNode* parent = root.get();
        std::string running;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                running += '/';
            running.append(parts[i]);
            const bool last = i + 1 == parts.size();
            // Only the last piece of a file entry becomes a file; the pieces before it, and all
            // pieces of a folder entry, go through the folder lookup below. For img/a/logo.png,
            // running grows from img to img/a to the whole path.
            if (last && !entry.isDirectory) {
                appendNode(*parent, parts[i], running, false);
                break;
            }
            if (auto found = folders.find(running); found != folders.end()) {
                parent = found->second;
                continue;
            }
            parent = appendNode(*parent, parts[i], running, true);
            folders.emplace(running, parent);
        }
    }
    sortChildren(*root);
    return root;
}

void sortChildren(TreeNode& node)
{
    // Names are weighed only between two folders or two files, so a folder zoo still comes before
    // a file about.html.
    std::ranges::stable_sort(node.children, [](const auto& a, const auto& b) {
        if (a->isDirectory != b->isDirectory)
            return a->isDirectory;
        return text::compareIgnoringCase(a->name, b->name) < 0;
    });
    for (auto& child : node.children)
        if (child->isDirectory)
            sortChildren(*child);
}

// The root gets no row of its own and its children have depth 0. With only src open, src is at
// depth 0 and src/css at depth 1, but the files in src/css are left out.
std::vector<FlatRow> flattenedRows(const TreeNode& root, const std::set<std::string, std::less<>>& expanded)
{
    std::vector<FlatRow> rows;
    walk(root, 0, expanded, rows);
    return rows;
}

// An empty or unlisted extension falls through to the plain document symbol.
std::string iconName(std::string_view ext)
{
    for (auto [known, symbol] : kIcons)
        if (known == ext)
            return std::string(symbol);
    return "doc";
}

// The typed path appears as given in the css, js and md stubs: notes/plan.md starts with itself as
// the heading. JSON has no comments, so it gets an empty object instead. Any extension not tested
// here, mjs included, starts as an empty file.
std::string stubContent(std::string_view path)
{
    const auto typed = std::string(path);
    const auto ext = pathExtension(path);
    if (ext == "html" || ext == "htm")
        return std::string(kStarterPage);
    if (ext == "css")
        return "/* " + typed + " */\n";
    if (ext == "js")
        return "// " + typed + "\n";
    if (ext == "json")
        return "{\n  \n}\n";
    if (ext == "md")
        return "# " + typed + "\n";
    return {};
}

} // namespace kiv::webdesigner::views
