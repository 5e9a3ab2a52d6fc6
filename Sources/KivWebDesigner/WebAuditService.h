#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

class PageRenderer;
class WebDesignerStore;

// One call that gathers a whole project for review: the text of every code
// file (cut after a number of lines), the media files by size and kind, the
// top-level pages, the totals and a fresh screenshot of the main page. It
// writes nothing but the screenshot, which lands outside the project.
class WebAuditService {
public:
    static constexpr std::int64_t defaultMaxLines = 400;
    // Bounds on what one audit hands a model, whatever the line cap.
    static constexpr std::size_t kMaxFileContentBytes = 200 * 1024;
    static constexpr std::size_t kMaxTotalContentBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxEntries = 10'000;

    struct CodeFile {
        std::string path;
        std::int64_t size = 0;
        std::int64_t lineCount = 0;
        bool truncated = false;
        std::string content;
    };
    struct AssetEntry {
        std::string path;
        std::int64_t size = 0;
        std::string kind;
    };
    struct Result {
        std::int64_t totalFiles = 0;
        std::int64_t totalBytes = 0;
        std::vector<CodeFile> codeFiles;
        std::vector<AssetEntry> assets;
        std::vector<std::string> pageEntries;
        std::optional<std::string> screenshotPath;
        std::optional<std::string> screenshotError;
    };

    // Without a renderer the audit says why it has no screenshot.
    WebAuditService(WebDesignerStore& store, PageRenderer* renderer);

    Result audit(std::string_view projectID, std::int64_t maxLinesPerFile, bool includeGenerated) const;

    // The text cut after `maxLines` pieces (a piece ends at each line feed),
    // with the marker naming how many were dropped; also cut at `maxBytes`.
    static CodeFile cutText(std::string path, std::int64_t size, const std::string& text, std::int64_t maxLines, std::size_t maxBytes);
    // "image", "audio", "video", "font" or "model" by extension; nothing otherwise.
    static std::optional<std::string> classifyAsset(std::string_view extension);

private:
    std::optional<std::string> chosenPage(std::string_view projectID, const std::vector<std::string>& pages) const;

    WebDesignerStore& m_store;
    PageRenderer* m_renderer;
};

} // namespace kiv::webdesigner
