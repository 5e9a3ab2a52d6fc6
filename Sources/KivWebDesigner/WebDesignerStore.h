#pragma once

#include "KivWebDesigner/WebProject.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::keychain {
class Keychain;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::webdesigner {

// Where projects may start from besides the built-in starters: the template
// store. This one knows no template, so drafts are "Untitled" and every
// unknown id falls back to the blank starter.
class TemplateSource {
public:
    virtual ~TemplateSource() = default;
    // The display name of the template with that id.
    virtual std::optional<std::string> templateName(std::string_view templateID)
    {
        (void)templateID;
        return std::nullopt;
    }
    // Copies the template into the existing folder `projectFolder`; false
    // when the id names no template it can copy.
    virtual bool instantiate(std::string_view templateID, const std::string& projectFolder, std::string_view projectName)
    {
        (void)templateID;
        (void)projectFolder;
        (void)projectName;
        return false;
    }
};

struct WebDesignerStoreSetup {
    // One folder per project; the gateway's /web/ route serves from it.
    std::string projectsDir;
    keychain::Keychain& keychain;
    notify::NotificationCenter& center;
    MainQueue& mainQueue;
    TemplateSource& templates;
};

// The web projects on disk: one folder per project with its project.json,
// created from the starter sites, read and written by project-relative path
// inside the project's folder only. Operations run one at a time (callers
// wait); every change is announced on the main queue after it returns.
// Problems are logged as "[WebDesigner] " lines and show as an empty or
// missing result.
class WebDesignerStore {
public:
    static constexpr std::string_view didChangeNotification = "ai.qavo.apps.webdesigner.didChange";
    static constexpr std::string_view dockMagnifyDefaultsKey = "kiv.webdesigner.dockMagnify";
    static constexpr std::string_view dockMagnifyBaseSizeKey = "kiv.webdesigner.thumbBaseSize";
    static constexpr std::string_view dockMagnifyMaxSizeKey = "kiv.webdesigner.thumbMaxSize";
    static constexpr std::string_view dockMagnifySpacingKey = "kiv.webdesigner.thumbSpacing";
    static constexpr std::string_view dockMagnifyWidthKey = "kiv.webdesigner.dockWidth";
    static constexpr int dockMagnifyDefaultBase = 33;
    static constexpr int dockMagnifyDefaultMaxSize = 132;
    static constexpr int dockMagnifyDefaultSpacing = 8;
    // The keychain entry of a project's site password and session secret.
    static constexpr std::string_view kCredentialService = "ai.qavo.Kiv.webdesigner";
    // Larger files are not read as text.
    static constexpr std::size_t kMaxReadBytes = 8 * 1024 * 1024;

    explicit WebDesignerStore(WebDesignerStoreSetup setup);
    WebDesignerStore(const WebDesignerStore&) = delete;
    WebDesignerStore& operator=(const WebDesignerStore&) = delete;

    const std::string& baseDir() const { return m_baseDir; }
    const std::string& projectsDir() const { return m_projectsDir; }

    // Newest modification first; equal times keep the folder's order.
    std::vector<WebProject> listProjects();
    std::optional<WebProject> getProject(std::string_view id);
    WebProject createProject(const std::string& name, WebProjectTemplate kind);
    WebProject createProjectFromTemplate(const std::string& name, const std::string& templateID, bool isDraft);
    WebProject createDraftFromTemplate(const std::string& templateID);
    void markSaved(std::string_view id);
    // Whether the folder is gone afterwards.
    bool deleteProject(std::string_view id);
    // Reads the record, applies `change`, stamps and writes it, then
    // regenerates the theme stylesheet, the pages' titles and descriptions
    // and their icon links, in one step, so a stale copy never undoes
    // another save. Nothing when the project is unknown or the record could
    // not be written.
    std::optional<WebProject> updateProject(std::string_view id, const std::function<void(WebProject&)>& change);
    // The whole record as the caller changed it (its id names the project).
    void updateProject(const WebProject& project);
    // Copies the icon file to "assets/favicon.<ext>" (an unknown extension
    // becomes png), removes the other icon copies and links it from every
    // page. The project-relative path, or nothing when the copy failed.
    std::optional<std::string> setFavicon(std::string_view id, const std::string& sourcePath);
    void clearFavicon(std::string_view id);
    // The Pages project names in use, with the two that are always taken, sorted.
    std::vector<std::string> knownPagesProjectNames();

    // Every file and folder below the project, by path; never the
    // top-level project.json. Links are listed, not followed.
    std::vector<WebProjectFile> listFiles(std::string_view id);
    // The file's text when it is valid UTF-8 of at most kMaxReadBytes.
    std::optional<std::string> readFile(std::string_view id, std::string_view path);
    // The size of a regular file of the project; nothing otherwise.
    std::optional<std::uintmax_t> fileBytes(std::string_view id, std::string_view path);
    // Nothing, or why the file was not written: no such project, a path that
    // names no file inside it, or the disk's own refusal.
    Expected<void> writeFile(std::string_view id, std::string_view path, std::string_view content);
    bool deleteFile(std::string_view id, std::string_view path);
    // "file://" and the path of the project's index.html, when it exists.
    std::optional<std::string> projectIndexURL(std::string_view id);
    // The project's folder path; no check.
    std::string projectDir(std::string_view id) const;
    // Moves the project's modification time to now.
    void touch(std::string_view id);
    // Posts the change notice for the project on the main queue.
    void announceChange(std::string_view id);

    // Hex digits and hyphens only, as the gateway's /web/ route accepts.
    static bool isValidProjectID(std::string_view id);
    // Double dots removed until none is left, slashes and backslashes
    // trimmed from both ends, NULs removed.
    static std::string sanitizedPath(std::string_view path);

private:
    // The sanitized path of a file a change may touch in the project: a
    // valid project and a path naming something below its folder.
    static std::optional<std::string> changeablePath(std::string_view id, std::string_view path);
    std::optional<WebProject> readRecord(std::string_view id);
    bool saveProjectMeta(const WebProject& project);
    void touchProject(std::string_view id);
    void notifyChange(const std::string& id);
    std::vector<WebProject> listProjectsLocked();
    std::string uniqueProjectName(const std::string& base);
    std::string newProjectID() const;
    WebProject newProjectFolder(const std::string& name);
    void writeStarter(const WebProject& project, WebProjectTemplate kind);
    WebProject finishCreation(WebProject project, std::string_view templateText, std::optional<bool> draft);
    std::optional<WebProject> updateLocked(std::string_view id, const std::function<void(WebProject&)>& change);
    // Every .html or .htm page of the project outside "assets/gallery/".
    std::vector<std::string> pagePaths(std::string_view id);
    void writeThemeCSS(const WebProject& project);
    void injectThemeLink(std::string_view id);
    void injectMetaTags(const WebProject& project);
    void injectFaviconLink(const WebProject& project);
    std::vector<WebProjectFile> scanProject(std::string_view id);

    std::string m_projectsDir;
    std::string m_baseDir;
    keychain::Keychain& m_keychain;
    notify::NotificationCenter& m_center;
    MainQueue& m_mainQueue;
    TemplateSource& m_templates;
    std::mutex m_mutex;
};

} // namespace kiv::webdesigner
