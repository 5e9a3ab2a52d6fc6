#pragma once

#include "KivWebDesigner/Gallery/InjectedBlock.h"
#include "KivWebDesigner/Gallery/WebGalleryService.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {
class MainQueue;
}

namespace kiv::webdesigner {

class CreationsSource;
class WebDesignerStore;

// What dropping a creation on a project did.
struct CreationDropOutcome {
    struct AddedToShowroom {
        std::string creationID;
        std::string title;
        friend bool operator==(const AddedToShowroom&, const AddedToShowroom&) = default;
    };
    struct EmbeddedInPage {
        std::string creationID;
        std::string title;
        std::string into;
        friend bool operator==(const EmbeddedInPage&, const EmbeddedInPage&) = default;
    };
    struct Unsupported {
        std::string reason;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct NoProject {
        friend bool operator==(const NoProject&, const NoProject&) = default;
    };
    struct NoCreation {
        friend bool operator==(const NoCreation&, const NoCreation&) = default;
    };
    struct NoTargetPage {
        friend bool operator==(const NoTargetPage&, const NoTargetPage&) = default;
    };
    std::variant<AddedToShowroom, EmbeddedInPage, Unsupported, NoProject, NoCreation, NoTargetPage> value;
    friend bool operator==(const CreationDropOutcome&, const CreationDropOutcome&) = default;
};

struct CreationCardsSetup {
    WebDesignerStore& store;
    const WebGalleryService& gallery;
    CreationsSource& creations;
    MainQueue& mainQueue;
    // The user's dock settings as they stand; read at every injection.
    std::function<DockSettings()> dockSettings;
};

// Creations put into a project's pages and taken out again, and the block
// the preview's root page carries (see InjectedBlock). Each change
// re-injects the block and moves the project's modification time. Pages are
// written only when their text changed, atomically; a page that is not
// UTF-8 or larger than the store reads is left alone.
class CreationCards {
public:
    static constexpr std::size_t kMaxEditBytes = 256 * 1024;

    explicit CreationCards(CreationCardsSetup setup);

    CreationDropOutcome addCreationToProject(std::string_view projectID, std::string_view creationID);
    bool removeCardFromProject(std::string_view projectID, std::string_view cardID);
    bool reorderCardsInProject(std::string_view projectID, const std::vector<std::string>& order);
    // Replaces the one occurrence of `oldHTML` outside the injected block.
    bool applyTextEdit(std::string_view projectID, std::string_view oldHTML, std::string_view newHTML);

    // Re-renders a stale showroom root page (a strip without the AR button)
    // or upgrades it, then re-injects the block.
    bool refreshShowroomInjection(std::string_view projectID, bool silent);
    // Every project, newest first, one after the other, silently.
    void refreshAllShowroomInjections();
    void injectCardsInline(std::string_view projectID);

    static std::string embedSnippet(const WebGalleryService::AddedCardInfo& info);
    static std::string removeFigureBlock(std::string_view html, std::string_view creationID);
    // `snippet` before the last "</body>" (any case), else at the end.
    static std::string insertBeforeBodyClose(std::string_view html, std::string_view snippet);

private:
    std::optional<std::string> readPage(std::string_view projectID) const;
    bool writePage(std::string_view projectID, const std::string& before, const std::string& after) const;
    std::string manifestForPage(std::string_view projectID) const;
    std::optional<nlohmann::json> readManifest(std::string_view projectID) const;
    void writeManifest(std::string_view projectID, const nlohmann::json& cards) const;

    CreationCardsSetup m_setup;
};

} // namespace kiv::webdesigner
