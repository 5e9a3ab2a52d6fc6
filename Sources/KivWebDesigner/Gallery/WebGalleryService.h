#pragma once

#include "KivWebDesigner/Gallery/CreationFiles.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

// A project's gallery of creations: the cards manifest
// "assets/gallery/cards.json" with the copied files beside it, the grid page
// that shows it, and the data-driven showroom page that reads it in the
// browser. The service holds only the creation folders it may copy from;
// everything else lives in the project's files. Nothing here reports an
// error: a creation that cannot become a card is skipped, file problems are
// ignored.
class WebGalleryService {
public:
    static constexpr std::string_view kManifestPath = "assets/gallery/cards.json";
    static constexpr std::string_view kGalleryFolder = "assets/gallery";
    static constexpr std::string_view kDefaultBackground = "#0a0a0a";

    enum class Layout { grid, showroom };

    // The settings of a gallery build and of the showroom page.
    struct Options {
        std::string title {};
        std::string subtitle {};
        std::string background {};
        bool setAsIndex { false };
        std::string outputPath {};
        Layout layout { Layout::grid };
        double halftoneScale { 1.0 };
        bool transparentCreations { false };
    };

    enum class Classification { image, audio, unsupported };
    enum class CardKind { image, audio, zevud3e, sculpture, halftone, intersector3D, spawner3D };

    struct CardCamera {
        std::string label {};
        double yawDeg { 0 };
        double pitchDeg { 0 };
        double distance { 0 };
        double fovDeg { 0 };
    };

    struct Card {
        std::string id {};
        std::string title {};
        CardKind kind { CardKind::image };
        std::optional<std::string> thumbRel {};
        std::string targetRel {};
        std::int64_t width { 0 };
        std::int64_t height { 0 };
        std::string badge {};
        std::vector<CardCamera> cameras {};
        std::optional<std::string> glbRel {};
    };

    struct AddedCardInfo {
        std::string id {};
        std::string title {};
        std::string kind {};
        std::string badge {};
        std::optional<std::string> thumbRelative {};
        std::string targetRelative {};
        std::string mediaType {};
        friend bool operator==(const AddedCardInfo&, const AddedCardInfo&) = default;
    };

    struct SkipNote {
        std::string creationID {};
        std::string reason {};
        friend bool operator==(const SkipNote&, const SkipNote&) = default;
    };

    struct Result {
        std::string galleryRelativePath {};
        std::vector<std::string> included {};
        std::vector<SkipNote> skipped {};
        int assetCount { 0 };
    };

    explicit WebGalleryService(CreationFolders folders);

    const CreationFiles& files() const { return m_files; }

    // Copies the creation's files into the project and puts its card last
    // in the manifest (an older card of the same id leaves it). Nothing when
    // the creation is neither image nor audio, its file is missing or lies
    // outside the creation folders. The last three arguments are the
    // project's settings, which a card does not depend on.
    std::optional<AddedCardInfo> addCard(
        const std::string& projectDir, const CreationItem& item, std::string_view background, double halftoneScale, bool transparentCreations) const;
    // Copies the creations, replaces the manifest with their cards and writes
    // the page the options name (an existing showroom page only when it is
    // to be the index).
    Result build(const std::string& projectDir, const std::vector<CreationItem>& items, const Options& options) const;

    // Appends ".html" to every viewer path that lost it, in the manifest and
    // in its copy inside index.html; answers how many were repaired.
    static int canonicalizeCardsManifest(const std::string& projectDir);

    static Classification classify(const CreationItem& item);
    // Letters, marks, digits, "-" and "_" kept, anything else "-", at most
    // 40 characters.
    static std::string safeID(std::string_view id);
    static std::string_view rawValue(CardKind kind);
    static std::optional<Layout> layoutFromRawValue(std::string_view text);
    // The manifest text of these cards; nothing when it cannot be encoded.
    static std::optional<std::string> renderCardsManifest(const std::vector<Card>& cards);
    // Any manifest array as every writer writes it: indented, keys sorted,
    // "/" written "\/" so the text never closes a script element it is
    // inlined into.
    static std::optional<std::string> manifestText(const nlohmann::json& cards);
    // The page's path inside the project: "index.html", or the output path
    // without "..", slashes trimmed, "gallery.html" when nothing is left,
    // ".html" appended unless it ends in ".html" or ".htm".
    static std::string galleryRelativePath(const Options& options);

    static std::string renderGalleryHTML(const std::vector<Card>& cards, const Options& options);
    static std::string thumbPlaceholderSVG(CardKind kind, std::string_view label);

    static std::string renderShowroomShell(const Options& options);
    static std::string renderShowroomHTML(const Options& options);
    static bool showroomShellIsCurrent(std::string_view html);
    static bool isLightBackground(std::string_view hex);

    // An older showroom page brought up to the current shell's layout by
    // fixed replacements; the same text when none applies or a pattern ran
    // past its time limit.
    static std::string upgradeShowroomShell(std::string_view html);
    // Puts the module shim before every import map of the project's viewer
    // pages; answers how many pages it rewrote.
    static int patchViewerImportMapsForIOS(const std::string& projectDir);

    // Ampersand, angle brackets, double and single quotes as entities.
    static std::string escapeHTML(std::string_view text);

private:
    std::optional<Card> copyCreation(const std::string& projectDir, const CreationItem& item, Classification kind) const;

    CreationFiles m_files;
};

} // namespace kiv::webdesigner
