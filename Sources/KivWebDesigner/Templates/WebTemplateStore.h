#pragma once

#include "KivWebDesigner/Templates/WebTemplate.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Error.h"
#include "KivNet/SafeFetch.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::webdesigner {

struct WebTemplateStoreSetup {
    // Beside the projects folder: <baseDir>/templates.
    std::string templatesDir;
    // Where "~" leads, and the one folder a path import may read from.
    std::string homeDirectory;
    notify::NotificationCenter& center;
    MainQueue& mainQueue;
    // How a page is pulled; its screen decides which addresses may be
    // asked, on the first request and every redirect.
    net::FetchSession session;
};

// A template made from a file or folder, and how many hidden entries (names
// starting with "."; a hidden folder counts once, whatever it holds) were
// left out of it.
struct ImportedTemplate {
    WebTemplate record;
    std::size_t hiddenLeftOut { 0 };
};

// The catalogue of templates: the nine built-ins, then the folders and
// loose HTML files of the templates folder, newest first. Operations run one
// at a time (callers wait); every call reads the folder afresh. A change is
// announced on the main queue after the call returns.
class WebTemplateStore final : public TemplateSource {
public:
    static constexpr std::string_view didChangeNotification = "ai.qavo.apps.webdesigner.templates.didChange";
    static constexpr std::int64_t kMaxPageBytes = 50 * 1024 * 1024;
    static constexpr std::size_t kMaxImportFiles = 2000;
    static constexpr std::uintmax_t kMaxImportBytes = 50 * 1024 * 1024;

    explicit WebTemplateStore(WebTemplateStoreSetup setup);

    std::vector<WebTemplate> listTemplates();
    std::optional<WebTemplate> getTemplate(std::string_view id);
    // True when an imported template was removed.
    bool deleteTemplate(std::string_view id);
    // Copies an imported template into an existing project folder, never
    // over a file there; true when the folder then holds index.html.
    bool instantiateTemplate(std::string_view id, const std::string& projectFolder);

    // A file (stored as index.html) or a folder below the home folder, the
    // folder's hidden entries left out at every depth.
    Expected<ImportedTemplate> installFromPath(const std::string& path, const std::optional<std::string>& name,
        const std::optional<std::string>& description);
    // One page of an http or https address, pointed at its site.
    Expected<WebTemplate> installFromURL(const std::string& url, const std::optional<std::string>& name,
        const std::optional<std::string>& description);

    // An http or https address (scheme exactly so) that names a host.
    static bool isWebAddress(const std::string& text);

    std::optional<std::string> templateName(std::string_view templateID) override;
    bool instantiate(std::string_view templateID, const std::string& projectFolder, std::string_view projectName) override;

    const std::string& templatesDir() const { return m_templatesDir; }

private:
    std::vector<WebTemplate> builtinTemplates() const;
    std::vector<WebTemplate> filesystemTemplates() const;
    std::vector<WebTemplate> listLocked() const;
    Expected<void> writeMeta(const WebTemplate& record, const std::string& folder) const;
    void notifyChange();
    std::string expandedPath(const std::string& path) const;
    Expected<void> checkImportable(const std::string& given, const std::string& expanded) const;

    std::string m_templatesDir;
    std::string m_home;
    notify::NotificationCenter& m_center;
    MainQueue& m_mainQueue;
    net::FetchSession m_session;
    std::mutex m_mutex;
};

} // namespace kiv::webdesigner
