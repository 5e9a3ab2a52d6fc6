/*
 * Keeps the window's projects, tabs, selection and each tab's file in step with the store and the
 * settings. Store notices wait behind a timer and end in a reload, while refresh and open requests
 * skip the timer. Reloading and changing the selection end alike: the tab strip is refreshed, a
 * snapshot goes to the app control and selectionChanged is emitted. Tabs, selection, centre view
 * and left rail are kept in the settings; the device preview lives in memory alone. The
 * constructor only connects things, so start has to run before there is a list to show.
 */
#include "WebDesignerWindowModel.h"

#include "WebDesignerAppControl.h"

#include "KivBase/Json.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <algorithm>

namespace kiv::webdesigner::views {

WebDesignerWindowModel::WebDesignerWindowModel(WebDesignerWindowSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    m_storeDebounce.setSingleShot(true);
    m_storeDebounce.setInterval(kStoreChangeDebounce);
    connect(&m_storeDebounce, &QTimer::timeout, this, [this] { answerStoreChange(); });
    connect(&m_pages, &PagesPublisher::promptChanged, this, &WebDesignerWindowModel::pagesPromptChanged);
    connect(&m_pages, &PagesPublisher::publishingChanged, this, &WebDesignerWindowModel::publishingChanged);
    // publishing() compares the project being published with the selected one, so moving the
    // selection can flip it while the publisher itself has nothing to report.
    connect(this, &WebDesignerWindowModel::selectionChanged, this, &WebDesignerWindowModel::publishingChanged);
    m_storeObserver = m_setup.center.addObserver(std::string(WebDesignerStore::didChangeNotification),
        [this](const notify::Notification& notice) { storeChanged(notice); });
    m_refreshObserver = m_setup.center.addObserver(std::string(WebDesignerAppControl::refreshNotification),
        [this](const notify::Notification&) { reload(); });
    m_openObserver = m_setup.center.addObserver(std::string(WebDesignerAppControl::openProjectNotification),
        [this](const notify::Notification& notice) {
            // An id that is not in the loaded list is ignored; no reload is made to look for it.
            if (notice.object.is_string() && m_projects.find(notice.object.get<std::string>()))
                changeSelection(notice.object.get<std::string>());
        });
}

void WebDesignerWindowModel::start()
{
    // Comes first because the stored tabs and the stored selection are both checked against the
    // loaded projects below.
    reload();
    auto stored = m_setup.settings.stringForKey(kOpenTabsKey).value_or("");
    if (!stored.empty()) {
        if (auto decoded = decodeTabs(stored)) {
            // Tabs of projects that are gone are dropped before the rest are taken over. Text that
            // does not decode leaves the tabs as they were.
            std::erase_if(*decoded, [this](const OpenTab& tab) { return !m_projects.find(tab.projectID); });
            m_tabs.replace(std::move(*decoded));
        }
    }
    // A selection made before this point stands. Otherwise the stored id is tried, then the first
    // tab, then the first listed project: with a stored "a" that no longer exists and tabs "b" and
    // "c", "b" is chosen.
    if (!m_selectedID) {
        auto persisted = m_setup.settings.stringForKey(kSelectedProjectKey).value_or("");
        std::optional<std::string> chosen;
        if (!persisted.empty() && m_projects.find(persisted))
            chosen = persisted;
        else if (!m_tabs.tabs().empty())
            chosen = m_tabs.tabs().front().projectID;
        else if (!m_projects.projects().empty())
            chosen = m_projects.projects().front().id;
        // Set directly and not through changeSelection, so the refresh, the snapshot and the
        // signal happen once, at the end.
        m_selectedID = chosen;
        (void)m_setup.settings.setString(kSelectedProjectKey, chosen.value_or(""));
    }
    if (m_selectedID) {
        if (m_tabs.ensure(*m_selectedID))
            persistTabs();
        // The result of find is used unchecked because ensure has just seen to it that the tab
        // exists.
        m_selectedFilePath = m_tabs.find(*m_selectedID)->filePath;
    }
    refreshTabs();
    publishSnapshot();
    Q_EMIT selectionChanged();
    if (m_setup.firstShown)
        m_setup.firstShown();
}

void WebDesignerWindowModel::reload()
{
    ++m_reloads;
    // The new list has to be in place before the tabs are pruned and the selection is checked,
    // since both go by it.
    m_projects.replace(m_setup.store.listProjects());
    std::vector<std::string> loaded;
    for (const auto& project : m_projects.projects())
        loaded.push_back(project.id);
    if (m_tabs.prune(loaded))
        persistTabs();
    // When the selected project has gone, the first remaining tab takes over with the file it had
    // open; with no tab left, nothing is selected. changeSelection is not used here, as it would
    // first try to write the current file back to the vanished project's tab.
    if (m_selectedID && !m_projects.find(*m_selectedID)) {
        m_selectedID = m_tabs.tabs().empty() ? std::nullopt : std::optional(m_tabs.tabs().front().projectID);
        m_selectedFilePath = m_selectedID ? m_tabs.find(*m_selectedID)->filePath : std::nullopt;
        (void)m_setup.settings.setString(kSelectedProjectKey, m_selectedID.value_or(""));
    }
    refreshTabs();
    publishSnapshot();
    // Emitted even when the selection stayed the same, because the project's name, draft flag and
    // publish help are announced by this signal too and may have changed with the list.
    Q_EMIT selectionChanged();
}

void WebDesignerWindowModel::changeSelection(std::optional<std::string> next)
{
    // Choosing the selected project again writes nothing and emits nothing.
    if (next == m_selectedID)
        return;
    // The tab being left gets its current file first, so that coming back to it restores that
    // file. This must happen before m_selectedID moves on.
    if (m_selectedID && m_tabs.setFile(*m_selectedID, m_selectedFilePath))
        persistTabs();
    m_selectedID = std::move(next);
    if (m_selectedID) {
        if (m_tabs.ensure(*m_selectedID))
            persistTabs();
        m_selectedFilePath = m_tabs.find(*m_selectedID)->filePath;
    } else {
        m_selectedFilePath.reset();
    }
    (void)m_setup.settings.setString(kSelectedProjectKey, m_selectedID.value_or(""));
    refreshTabs();
    publishSnapshot();
    Q_EMIT selectionChanged();
}

void WebDesignerWindowModel::select(const QString& projectID)
{
    changeSelection(projectID.isEmpty() ? std::nullopt : std::optional(projectID.toStdString()));
}

void WebDesignerWindowModel::closeTab(const QString& projectID)
{
    const auto id = projectID.toStdString();
    const bool active = m_selectedID == id;
    // Gives the place the tab had, from which its successor is picked below, or nothing if no such
    // tab was open.
    auto index = m_tabs.close(id);
    if (!index)
        return;
    persistTabs();
    if (!active) {
        refreshTabs();
        return;
    }
    // The closed tab keeps no file to hand back.
    m_selectedID.reset();
    m_selectedFilePath.reset();
    changeSelection(m_tabs.successorAt(*index));
    // With no successor, changeSelection was asked for the empty selection it already had and
    // returned early. The stored id, the strip, the snapshot and the signal are therefore seen to
    // here.
    if (!m_selectedID) {
        (void)m_setup.settings.setString(kSelectedProjectKey, "");
        refreshTabs();
        publishSnapshot();
        Q_EMIT selectionChanged();
    }
}

void WebDesignerWindowModel::setSelectedFilePath(std::optional<std::string> path)
{
    if (path == m_selectedFilePath)
        return;
    m_selectedFilePath = std::move(path);
    // The file is also written to the tab at once, so the stored tabs follow it without waiting
    // for a change of selection.
    if (m_selectedID && m_tabs.setFile(*m_selectedID, m_selectedFilePath))
        persistTabs();
    Q_EMIT selectionChanged();
}

void WebDesignerWindowModel::setSelectedFilePathText(const QString& path)
{
    setSelectedFilePath(path.isEmpty() ? std::nullopt : std::optional(path.toStdString()));
}

void WebDesignerWindowModel::persistTabs()
{
    // An empty encoding is not written, so the settings keep the last tabs stored.
    if (auto text = encodeTabs(m_tabs.tabs()); !text.empty())
        (void)m_setup.settings.setString(kOpenTabsKey, text);
}

void WebDesignerWindowModel::refreshTabs()
{
    // The strip's model has its own tabs and active id, so a change of either shows only after
    // this call.
    m_tabModel.replace(m_tabs.tabs(), m_selectedID.value_or(""));
    Q_EMIT tabsChanged();
}

void WebDesignerWindowModel::publishSnapshot()
{
    // Built afresh from the loaded list and the selection, so it has to be called after both are
    // settled.
    WebDesignerAppControl::Snapshot snapshot;
    for (const auto& project : m_projects.projects())
        snapshot.projects.push_back({ project.id, project.name, project.meta.isDraft, project.meta.lastDeployURL });
    snapshot.openProjectID = m_selectedID;
    m_setup.control.setSnapshot(std::move(snapshot));
}

void WebDesignerWindowModel::storeChanged(const notify::Notification& notice)
{
    m_lastNotice = notice;
    // Starting a running timer restarts it: notices at 0, 100 and 150 ms get one answer, at about
    // 350 ms.
    m_storeDebounce.start();
}

void WebDesignerWindowModel::answerStoreChange()
{
    if (!m_lastNotice)
        return;
    const auto* named = m_lastNotice->userInfo.is_object() ? json::findString(m_lastNotice->userInfo, "projectID") : nullptr;
    // A notice that names another project leaves the preview alone. One that names none may
    // concern the selected project, so it reloads the preview as well. The check comes before the
    // reload, which can move the selection.
    if (!named || m_selectedID == *named)
        raisePreviewToken();
    m_lastNotice.reset();
    reload();
}

void WebDesignerWindowModel::raisePreviewToken()
{
    ++m_previewReloadToken;
    Q_EMIT previewReloadTokenChanged();
}

const WebProject* WebDesignerWindowModel::currentProject() const
{
    // Null with no selection or when the id is not listed; otherwise valid until the next reload
    // replaces the list.
    return m_selectedID ? m_projects.find(*m_selectedID) : nullptr;
}

QString WebDesignerWindowModel::projectName() const
{
    const auto* project = currentProject();
    return project ? QString::fromStdString(project->name) : QStringLiteral("No project");
}

bool WebDesignerWindowModel::projectIsDraft() const
{
    const auto* project = currentProject();
    return project && project->meta.isDraft;
}

QString WebDesignerWindowModel::publishHelp() const
{
    const auto* project = currentProject();
    if (project && project->meta.pagesProjectName && !project->meta.pagesProjectName->empty())
        return QString::fromStdString("Deploy to " + *project->meta.pagesProjectName);
    return QStringLiteral("Set Cloudflare Pages project and deploy");
}

QString WebDesignerWindowModel::centerView() const
{
    auto raw = m_setup.settings.stringForKey(kCenterViewKey).value_or("preview");
    if (raw == "code" || raw == "split")
        return QString::fromStdString(raw);
    return QStringLiteral("preview");
}

bool WebDesignerWindowModel::showLeftRail() const
{
    auto stored = m_setup.settings.objectForKey(kShowLeftRailKey);
    // The rail shows unless a stored boolean says false, so a missing value or one of another type
    // counts as shown.
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

void WebDesignerWindowModel::setCenterView(const QString& raw)
{
    // Unknown text is dropped here, so it never reaches the settings.
    if (raw != QLatin1String("preview") && raw != QLatin1String("code") && raw != QLatin1String("split"))
        return;
    (void)m_setup.settings.setString(kCenterViewKey, raw.toStdString());
    Q_EMIT layoutChanged();
}

void WebDesignerWindowModel::toggleLeftRail()
{
    (void)m_setup.settings.setBool(kShowLeftRailKey, !showLeftRail());
    Q_EMIT layoutChanged();
}

void WebDesignerWindowModel::setDevicePreview(const QString& device)
{
    // Both an unchanged device and an unknown name return without a signal.
    if (device == m_devicePreview || (device != QLatin1String("desktop") && device != QLatin1String("ipad") && device != QLatin1String("iphone")))
        return;
    m_devicePreview = device;
    Q_EMIT layoutChanged();
}

void WebDesignerWindowModel::createDraft(const QString& templateID)
{
    auto draft = m_setup.store.createDraftFromTemplate(templateID.toStdString());
    // The draft must be in the list before it is selected, as the project's name and draft flag
    // are looked up there. Waiting for the store's timer would leave the selection without a
    // listed project for a while.
    reload();
    changeSelection(draft.id);
}

void WebDesignerWindowModel::keepDraft()
{
    // Nothing is refreshed here; the window shows the new state with its next reload.
    if (m_selectedID)
        m_setup.store.markSaved(*m_selectedID);
}

void WebDesignerWindowModel::removeProject(const std::string& id)
{
    (void)m_setup.store.deleteProject(id);
    reload();
    if (m_selectedID == id)
        changeSelection(std::nullopt);
}

void WebDesignerWindowModel::discardDraft()
{
    if (const auto* project = currentProject(); project && project->meta.isDraft)
        removeProject(project->id);
}

void WebDesignerWindowModel::deleteProject(const QString& projectID)
{
    removeProject(projectID.toStdString());
}

void WebDesignerWindowModel::reloadPreview()
{
    raisePreviewToken();
}

void WebDesignerWindowModel::openInBrowser()
{
    if (m_selectedID)
        openProjectInBrowser(QString::fromStdString(*m_selectedID));
}

void WebDesignerWindowModel::openProjectInBrowser(const QString& projectID)
{
    // The id is checked before it becomes part of the address: "abc" gives the gateway's base
    // followed by "/web/abc/". Without an opener, nothing happens.
    if (!m_setup.openURL || !WebDesignerStore::isValidProjectID(projectID.toStdString()))
        return;
    if (auto opened = m_setup.openURL(m_setup.gatewayBaseURL + "/web/" + projectID.toStdString() + "/"); !opened)
        setPublishStatus(QString::fromStdString(opened.error().message));
}

void WebDesignerWindowModel::revealInFinder()
{
    if (m_selectedID)
        revealProject(QString::fromStdString(*m_selectedID));
}

void WebDesignerWindowModel::revealProject(const QString& projectID)
{
    // Checked first because the id is joined to the projects folder as a path.
    if (WebDesignerStore::isValidProjectID(projectID.toStdString()))
        reveal(m_setup.store.projectsDir() + "/" + projectID.toStdString());
}

void WebDesignerWindowModel::reveal(const std::string& path)
{
    if (!m_setup.reveal)
        return;
    // Success says nothing; a failure puts its message on the status line.
    if (auto shown = m_setup.reveal(path); !shown)
        setPublishStatus(QString::fromStdString(shown.error().message));
}

void WebDesignerWindowModel::publish()
{
    // publishing() is true only while the selected project is the one being published, so a run
    // for another project does not stop the call here.
    if (!m_selectedID || publishing())
        return;
    const auto* project = currentProject();
    // The Pages name kept with the project goes along, or an empty one if it has none yet.
    m_pages.open(*m_selectedID, project ? project->meta.pagesProjectName.value_or("") : std::string());
}

void WebDesignerWindowModel::dismissPagesPrompt()
{
    m_pages.cancel();
}

} // namespace kiv::webdesigner::views
