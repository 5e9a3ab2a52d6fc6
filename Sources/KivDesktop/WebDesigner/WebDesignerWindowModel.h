#pragma once

#include "KivNotifications/NotificationCenter.h"

#include "PagesPublisher.h"
#include "ProjectTabs.h"
#include "WebDesignerLists.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::webdesigner {
class CreationCards;
class WebDesignerStore;
}

namespace kiv::webdesigner::views {

class WebDesignerAppControl;

struct WebDesignerWindowSetup {
    WebDesignerStore& store;
    defaults::UserDefaults& settings;
    notify::NotificationCenter& center;
    WebDesignerAppControl& control;
    // "http://127.0.0.1:<port>", where the gateway serves /web/<id>/.
    std::string gatewayBaseURL;
    // The workspace: a web address in the browser, a folder's item shown.
    // Why the page or the folder did not open, as an error.
    std::function<Expected<void>(const std::string& url)> openURL;
    std::function<Expected<void>(const std::string& path)> reveal;
    // Run when the window is first shown in this launch.
    std::function<void()> firstShown;
    // The Pages publishing of the name sheet.
    PublishingParts publishing {};
    // The creations the preview's page removes, reorders and has dropped on it.
    CreationCards* cards = nullptr;
};

// The Web Designer window's state: the loaded projects, the open tabs, the
// selection and the file of each tab, the centre view and the rails, and
// the toolbar's actions. Store changes are answered once, a moment after
// the last of a burst. Main thread only.
class WebDesignerWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* projects READ projectList CONSTANT)
    Q_PROPERTY(QObject* tabs READ tabList CONSTANT)
    Q_PROPERTY(int tabCount READ tabCount NOTIFY tabsChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText WRITE setSelectedFilePathText NOTIFY selectionChanged)
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY selectionChanged)
    Q_PROPERTY(QString projectName READ projectName NOTIFY selectionChanged)
    Q_PROPERTY(bool projectIsDraft READ projectIsDraft NOTIFY selectionChanged)
    Q_PROPERTY(QString publishHelp READ publishHelp NOTIFY selectionChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY publishingChanged)
    Q_PROPERTY(int previewReloadToken READ previewReloadToken NOTIFY previewReloadTokenChanged)
    Q_PROPERTY(QString centerView READ centerView NOTIFY layoutChanged)
    Q_PROPERTY(bool showLeftRail READ showLeftRail NOTIFY layoutChanged)
    Q_PROPERTY(QString devicePreview READ devicePreview NOTIFY layoutChanged)
    Q_PROPERTY(QString pagesPromptID READ pagesPromptID NOTIFY pagesPromptChanged)
    Q_PROPERTY(QObject* pages READ pages CONSTANT)
    Q_PROPERTY(QObject* inspector READ inspector CONSTANT)
    Q_PROPERTY(QString publishStatus READ publishStatus NOTIFY publishStatusChanged)

public:
    static constexpr std::string_view kCenterViewKey = "kiv.webdesigner.centerView";
    static constexpr std::string_view kShowLeftRailKey = "kiv.webdesigner.showLeftRail";
    static constexpr std::string_view kSelectedProjectKey = "kiv.webdesigner.selectedProjectID";
    static constexpr std::string_view kOpenTabsKey = "kiv.webdesigner.openTabsJSON";
    static constexpr auto kStoreChangeDebounce = std::chrono::milliseconds(200);
    static constexpr double kRailWidth = 270;

    explicit WebDesignerWindowModel(WebDesignerWindowSetup setup, QObject* parent = nullptr);

    // What showing the window does: the list, the stored tabs, the start selection.
    Q_INVOKABLE void start();
    void reload();

    Q_INVOKABLE void select(const QString& projectID);
    Q_INVOKABLE void closeTab(const QString& projectID);
    Q_INVOKABLE void setCenterView(const QString& raw);
    Q_INVOKABLE void toggleLeftRail();
    Q_INVOKABLE void setDevicePreview(const QString& device);
    Q_INVOKABLE void createDraft(const QString& templateID);
    Q_INVOKABLE void createBlankDraft() { createDraft(QStringLiteral("builtin.blank")); }
    Q_INVOKABLE void keepDraft();
    Q_INVOKABLE void discardDraft();
    // The toolbar's deletion of a kept project, after its confirmation.
    Q_INVOKABLE void deleteProject(const QString& projectID);
    Q_INVOKABLE void reloadPreview();
    Q_INVOKABLE void openInBrowser();
    Q_INVOKABLE void revealInFinder();
    // The same for any listed project, as the projects list's menu offers.
    Q_INVOKABLE void openProjectInBrowser(const QString& projectID);
    Q_INVOKABLE void revealProject(const QString& projectID);
    // Shows a project's file in its folder; why it could not goes to the
    // status line.
    void reveal(const std::string& path);
    Q_INVOKABLE void publish();
    Q_INVOKABLE void dismissPagesPrompt();
    // The status line's dismiss: the window's message goes.
    Q_INVOKABLE void dismissStatus();

    QObject* projectList() { return &m_projects; }
    QObject* tabList() { return &m_tabModel; }
    int tabCount() const { return static_cast<int>(m_tabs.tabs().size()); }
    const std::vector<OpenTab>& tabs() const { return m_tabs.tabs(); }
    const std::optional<std::string>& selectedID() const { return m_selectedID; }
    const std::optional<std::string>& selectedFilePath() const { return m_selectedFilePath; }
    void setSelectedFilePath(std::optional<std::string> path);
    int previewReloadToken() const { return m_previewReloadToken; }
    int reloadCount() const { return m_reloads; }

    QString selectedIDText() const { return QString::fromStdString(m_selectedID.value_or("")); }
    QString selectedFilePathText() const { return QString::fromStdString(m_selectedFilePath.value_or("")); }
    void setSelectedFilePathText(const QString& path);
    bool hasProject() const { return currentProject() != nullptr; }
    QString projectName() const;
    bool projectIsDraft() const;
    QString publishHelp() const;
    bool publishing() const { return m_pages.publishingProject() && m_pages.publishingProject() == m_selectedID; }
    // "preview", "code" or "split"; any other stored text reads as "preview".
    QString centerView() const;
    bool showLeftRail() const;
    QString devicePreview() const { return m_devicePreview; }
    QString pagesPromptID() const { return m_pages.promptID(); }
    // The name sheet, the running publish and the status line.
    PagesPublisher& pagesPublisher() { return m_pages; }
    QObject* pages() { return &m_pages; }
    // The inspector cards' model, set once by whoever builds the window,
    // before its view is made.
    QObject* inspector() const { return m_inspector; }
    void setInspector(QObject* inspector) { m_inspector = inspector; }

    // The centre's edits of the selected project (WebDesignerWindowCentre.cpp):
    // what its preview page asks for, creations dropped on it, and the one
    // status line every outcome is written to.
    Q_INVOKABLE void removeCreation(const QString& cardID);
    Q_INVOKABLE void editText(const QString& oldHTML, const QString& newHTML);
    Q_INVOKABLE void reorderCreations(const QStringList& order);
    Q_INVOKABLE void dropCreation(const QString& creationID);
    QString publishStatus() const { return m_publishStatus; }
    void setPublishStatus(const QString& status);
    const WebDesignerWindowSetup& setup() const { return m_setup; }

Q_SIGNALS:
    void selectionChanged();
    void tabsChanged();
    void previewReloadTokenChanged();
    void layoutChanged();
    void pagesPromptChanged();
    void publishingChanged();
    void publishStatusChanged();

private:
    const WebProject* currentProject() const;
    void changeSelection(std::optional<std::string> next);
    void persistTabs();
    void refreshTabs();
    void publishSnapshot();
    void storeChanged(const notify::Notification& notice);
    void answerStoreChange();
    void raisePreviewToken();
    void removeProject(const std::string& id);

    WebDesignerWindowSetup m_setup;
    ProjectListModel m_projects;
    TabListModel m_tabModel { m_projects };
    ProjectTabs m_tabs;
    std::optional<std::string> m_selectedID;
    std::optional<std::string> m_selectedFilePath;
    QString m_devicePreview { QStringLiteral("desktop") };
    int m_previewReloadToken = 0;
    int m_reloads = 0;
    QString m_publishStatus;
    QTimer m_storeDebounce;
    std::optional<notify::Notification> m_lastNotice;
    notify::ObserverToken m_storeObserver;
    notify::ObserverToken m_refreshObserver;
    notify::ObserverToken m_openObserver;
    PagesPublisher m_pages { m_projects, m_setup.publishing };
    QObject* m_inspector { nullptr };
};

} // namespace kiv::webdesigner::views
