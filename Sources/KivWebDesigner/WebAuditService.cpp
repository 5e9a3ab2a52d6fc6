/*
 * Turns one project into a single snapshot: it takes the store's file list, splits it into text to
 * show and assets to list, reads the text within a line limit, a byte limit per file and a total
 * byte budget, then renders one page. The listing pass only collects paths, because the budget is
 * spent in display order, which is known after sorting. cutText applies the limits to one file and
 * marks what it left out. A missing page or renderer, or a failed render, is reported in the
 * result, so the gathered files are still returned.
 */
#include "KivWebDesigner/WebAuditService.h"

#include "KivWebDesigner/PageRenderer.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

namespace kiv::webdesigner {

namespace {

constexpr std::array<std::string_view, 13> kCodeExts { "html", "htm", "css", "js", "mjs", "json", "svg", "md", "txt", "xml", "toml", "yml", "yaml" };
constexpr std::array<std::string_view, 4> kSkipPrefixes { "assets/gallery/", "assets/lib/", "node_modules/", ".git/" };

// Lists with fewer than seven extensions are padded with empty views, so whoever searches them has
// to rule out an empty extension first.
struct AssetKind {
    std::string_view kind;
    std::array<std::string_view, 7> extensions;
};
constexpr std::array<AssetKind, 5> kAssetKinds { {
    { "image", { "png", "jpg", "jpeg", "webp", "gif", "avif", "ico" } },
    { "audio", { "mp3", "m4a", "wav", "ogg", "aac", "flac" } },
    { "video", { "mp4", "mov", "webm" } },
    { "font", { "ttf", "otf", "woff", "woff2" } },
    { "model", { "glb", "gltf", "usdz", "obj", "stl" } },
} };

bool contains(auto&& list, std::string_view value)
{
    return std::ranges::find(list, value) != std::ranges::end(list);
}

// Goes through WebProjectFile::ext so that the sort and the audit loop agree on what a file's
// extension is.
std::string projectExtensionOf(std::string_view path)
{
    WebProjectFile file;
    file.path = std::string(path);
    return file.ext();
}

// Pages first, then style sheets, scripts, data and the rest.
std::string sortKey(std::string_view path)
{
    const auto ext = projectExtensionOf(path);
    int rank = 4;
    if (ext == "html" || ext == "htm")
        rank = 0;
    else if (ext == "css")
        rank = 1;
    else if (ext == "js" || ext == "mjs")
        rank = 2;
    else if (ext == "json")
        rank = 3;
    // The rank is a single digit, so comparing text also compares ranks: "0:index.html" sorts
    // before "1:css/a.css", and equal ranks fall back to the path.
    return std::to_string(rank) + ":" + std::string(path);
}

// Prefixes count from the project root only: "node_modules/x.js" matches, "web/node_modules/x.js"
// does not.
bool isGenerated(std::string_view path)
{
    return std::ranges::any_of(kSkipPrefixes, [path](std::string_view prefix) { return path.starts_with(prefix); });
}

// Never in the middle of a UTF-8 sequence.
std::size_t utf8Boundary(const std::string& text, std::size_t at)
{
    at = std::min(at, text.size());
    // Continuation bytes look like 10xxxxxx, so the cut steps back to a lead byte. In "é" (C3 A9)
    // a cut at 1 moves to 0, while a cut at the very end stays.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

} // namespace

WebAuditService::WebAuditService(WebDesignerStore& store, PageRenderer* renderer)
    : m_store(store)
    , m_renderer(renderer)
{
}

std::optional<std::string> WebAuditService::classifyAsset(std::string_view extension)
{
    // Without the empty check a file with no extension would match the padding of the audio list
    // and be called audio.
    for (const auto& entry : kAssetKinds)
        if (!extension.empty() && contains(entry.extensions, extension))
            return std::string(entry.kind);
    return std::nullopt;
}

WebAuditService::CodeFile WebAuditService::cutText(std::string path, std::int64_t size, const std::string& text, std::int64_t maxLines, std::size_t maxBytes)
{
    CodeFile file;
    file.path = std::move(path);
    file.size = size;
    // Counts pieces, not line feeds: "a\nb\nc" has three, and an empty text has one.
    file.lineCount = static_cast<std::int64_t>(std::ranges::count(text, '\n')) + 1;
    std::size_t end = text.size();
    std::int64_t kept = file.lineCount;
    if (file.lineCount > maxLines) {
        std::size_t at = 0;
        // Each turn moves past one line feed. For "a\nb\nc" and two lines, at becomes 2 and then
        // 4, so end is 3 and "a\nb" is kept without its last line feed.
        for (std::int64_t piece = 0; piece < maxLines; ++piece)
            at = text.find('\n', at) + 1;
        end = maxLines > 0 ? at - 1 : 0;
        kept = maxLines;
    }
    if (kept == file.lineCount && end <= maxBytes) {
        file.content = text;
        return file;
    }
    file.truncated = true;
    // Lines too long to keep within the byte bound are cut by the byte.
    if (end > maxBytes) {
        // The marker counts bytes here, even when the line limit applied as well. It is added
        // after the cut, so content can be longer than maxBytes.
        end = utf8Boundary(text, maxBytes);
        file.content = text.substr(0, end) + text::truncationMarker(end, text.size(), "bytes");
        return file;
    }
    file.content = text.substr(0, end)
        + text::truncationMarker(static_cast<std::size_t>(kept), static_cast<std::size_t>(file.lineCount), "lines");
    return file;
}

WebAuditService::Result WebAuditService::audit(std::string_view projectID, std::int64_t maxLinesPerFile, bool includeGenerated) const
{
    Result result;
    std::vector<std::string> codePaths;
    std::vector<std::int64_t> codeSizes;
    std::size_t entries = 0;
    for (const auto& file : m_store.listFiles(projectID)) {
        if (file.isDirectory)
            continue;
        ++result.totalFiles;
        result.totalBytes += file.size;
        // Files past the entry cap still count in the totals above but appear in no list.
        if (entries >= kMaxEntries)
            continue;
        ++entries;
        const auto ext = file.ext();
        // Tested before the code extensions, so a script under assets/lib/ is listed as
        // "generated" and never read, while a png there is still an "image".
        if (!includeGenerated && isGenerated(file.path)) {
            result.assets.push_back({ file.path, file.size, classifyAsset(ext).value_or("generated") });
            continue;
        }
        if (!contains(kCodeExts, ext)) {
            result.assets.push_back({ file.path, file.size, classifyAsset(ext).value_or("other") });
            continue;
        }
        codePaths.push_back(file.path);
        codeSizes.push_back(file.size);
        // A page in a subfolder, such as docs/a.html, is shown as code but is no candidate for the
        // screenshot.
        if ((ext == "html" || ext == "htm") && file.path.find('/') == std::string::npos)
            result.pageEntries.push_back(file.path);
    }

    std::vector<std::size_t> order(codePaths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indexes keeps each path paired with its size in the two parallel vectors.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sortKey(codePaths[a]) < sortKey(codePaths[b]); });
    // Read in the order they are shown, so the pages get the budget first.
    std::size_t budget = kMaxTotalContentBytes;
    for (auto index : order) {
        if (budget == 0) {
            // Past the bound a file is listed with none of it shown.
            const auto size = static_cast<std::size_t>(std::max<std::int64_t>(codeSizes[index], 0));
            result.codeFiles.push_back(
                { codePaths[index], codeSizes[index], 0, true, std::string(text::trimmedWhitespace(text::truncationMarker(0, size, "bytes"))) });
            continue;
        }
        // A file the store gives no text for, such as one that is not UTF-8, stays in the list
        // with empty content and its size from the listing.
        const auto text = m_store.readFile(projectID, codePaths[index]).value_or("");
        auto file = cutText(codePaths[index], codeSizes[index], text, maxLinesPerFile, std::min(kMaxFileContentBytes, budget));
        // The marker can push the content past the remaining budget, so the subtraction is clamped
        // to keep the unsigned value from wrapping.
        budget -= std::min(budget, file.content.size());
        result.codeFiles.push_back(std::move(file));
    }
    std::ranges::sort(result.assets, {}, &AssetEntry::path);
    // chosenPage takes the front of this list as its last resort, so the order decides which page
    // that is.
    std::ranges::sort(result.pageEntries);

    auto page = chosenPage(projectID, result.pageEntries);
    if (!page) {
        result.screenshotError = "no html page found";
        return result;
    }
    if (!m_renderer) {
        result.screenshotError = "renderer unavailable";
        return result;
    }
    auto shot = m_renderer->render({ .projectID = std::string(projectID), .relativePath = *page, .width = 1280, .height = 800, .settleSeconds = 0.6, .timeoutSeconds = 15.0 });
    if (shot)
        result.screenshotPath = shot->path;
    else
        result.screenshotError = shot.error().message;
    return result;
}

std::optional<std::string> WebAuditService::chosenPage(std::string_view projectID, const std::vector<std::string>& pages) const
{
    // Preference order: index.html at the top level, the project's root file if it is on disk,
    // gallery.html, then the first page by name.
    if (contains(pages, "index.html"))
        return "index.html";
    if (auto project = m_store.getProject(projectID)) {
        const auto clean = WebDesignerStore::sanitizedPath(project->rootFile);
        struct stat info {};
        if (!clean.empty() && ::lstat((m_store.projectDir(projectID) + "/" + clean).c_str(), &info) == 0)
            return project->rootFile;
    }
    if (contains(pages, "gallery.html"))
        return "gallery.html";
    if (!pages.empty())
        return pages.front();
    return std::nullopt;
}

} // namespace kiv::webdesigner
