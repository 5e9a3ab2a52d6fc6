#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivWebDesigner/WebAuditService.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}

namespace kiv::imagelibrary {
struct CreationItem;
}

namespace kiv::webdesigner {

using imagelibrary::CreationItem;

class PageRenderer;
class CreationsSource;
class WebDesignerStore;
class WebGalleryService;
class WebTemplateStore;
class WebPublishService;

// The creations list the gallery and creation tools read (on the main
// queue), and the gallery service that copies creations into sites.
struct CreationsAccess {
    CreationsSource& source;
    MainQueue& mainQueue;
    const WebGalleryService& gallery;
};

// The web designer's tools for the models, over the one project store:
// the seventeen names in their fixed order, a definition for each tool this
// program has, and the call. Every answer is one compact JSON object with
// sorted keys and "/" written "\/"; a failure is {"error":…,"ok":false}.
class WebDesignerTools {
public:
    static constexpr std::string_view kModuleID = "ai.qavo.apps.webdesigner";
    static constexpr std::array<std::string_view, 17> toolNames { "web_project_create", "web_project_list", "web_project_delete",
        "web_project_publish", "web_file_list", "web_file_read", "web_file_write", "web_file_delete", "web_screenshot", "web_template_list",
        "web_template_import", "web_template_import_url", "web_template_delete", "web_creation_list", "web_creation_inject",
        "web_gallery_create", "web_project_audit" };
    // The creation list's answer holds at most this many.
    static constexpr int kMaxCreationsListed = 200;
    static constexpr int kDefaultCreationsListed = 40;
    // Larger content is refused rather than written.
    static constexpr std::size_t kMaxWriteBytes = 8 * 1024 * 1024;

    // Without a renderer (no display) web_screenshot answers that it has
    // none and the audit comes without its picture; without the creations,
    // the tools that use them find none.
    WebDesignerTools(WebDesignerStore& store, WebTemplateStore& templates, PageRenderer* renderer = nullptr);
    WebDesignerTools(WebDesignerStore& store, WebTemplateStore& templates, CreationsAccess creations, PageRenderer* renderer = nullptr);

    // The Pages deploys of web_project_publish; without it the tool answers
    // that wrangler was not found. Set where the program is composed.
    void usePublisher(const WebPublishService& publisher) { m_publisher = &publisher; }

    // {name, description, parameters}, by exact name; nothing for a name
    // this program has no tool for.
    static std::optional<nlohmann::json> definition(std::string_view name);
    std::string execute(std::string_view name, const nlohmann::json& args) const;

    // The object as the tools answer it; the fixed fallback when it holds
    // text that is not UTF-8.
    static std::string resultText(const nlohmann::json& object);
    static std::string errorJSON(std::string_view message);

private:
    std::string projectCreate(const nlohmann::json& args) const;
    std::string projectList() const;
    std::string projectDelete(const nlohmann::json& args) const;
    std::string fileList(const nlohmann::json& args) const;
    std::string fileRead(const nlohmann::json& args) const;
    std::string fileWrite(const nlohmann::json& args) const;
    std::string fileDelete(const nlohmann::json& args) const;
    std::string screenshot(const nlohmann::json& args) const;
    std::string projectAudit(const nlohmann::json& args) const;
    std::string templateList() const;
    std::string templateImport(const nlohmann::json& args) const;
    std::string templateImportURL(const nlohmann::json& args) const;
    std::string templateDelete(const nlohmann::json& args) const;
    std::string galleryCreate(const nlohmann::json& args) const;
    std::string creationList(const nlohmann::json& args) const;
    std::string creationInject(const nlohmann::json& args) const;
    std::string projectPublish(const nlohmann::json& args) const;
    std::vector<CreationItem> currentCreations() const;

    WebDesignerStore& m_store;
    WebTemplateStore& m_templates;
    PageRenderer* m_renderer;
    WebAuditService m_audit;
    std::optional<CreationsAccess> m_creations;
    const WebPublishService* m_publisher { nullptr };
};

} // namespace kiv::webdesigner
