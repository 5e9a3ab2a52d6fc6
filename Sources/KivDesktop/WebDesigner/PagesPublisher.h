#pragma once

#include "KivWebDesigner/Publish/WebPublishService.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::webdesigner {
class WebPublishFlow;
}

namespace kiv::webdesigner::views {

class ProjectListModel;

// The account's Pages projects as the name sheet's picker lists them,
// then the "New project name…" entry.
class PagesProjectListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, LabelRole, IsCustomRole };

    explicit PagesProjectListModel(std::string pagesDomain, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<PagesProjectInfo>& projects() const { return m_projects; }
    void replace(std::vector<PagesProjectInfo> projects);
    bool lists(std::string_view name) const;
    // The name, then "  →  " and its primary domain when that differs.
    std::string label(const PagesProjectInfo& project) const;

private:
    std::string m_pagesDomain;
    std::vector<PagesProjectInfo> m_projects;
};

// What the window publishes with; absent service and flow list and
// publish nothing.
struct PublishingParts {
    const WebPublishService* service { nullptr };
    const WebPublishFlow* flow { nullptr };
    // Keeps the service and the flow alive while a publish still runs.
    std::shared_ptr<const void> owner {};
    std::string pagesDomain { "pages.dev" };
    // Opens a published site's address.
    std::function<Expected<void>(const std::string& url)> open {};
};

// The Pages project name sheet and the publishes it starts: the listing,
// the chosen name with its notes, the project being published and the
// window's status line. Listing and publishing run on threads of their
// own and report back on the main thread. Main thread only.
class PagesPublisher : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString promptID READ promptID NOTIFY promptChanged)
    Q_PROPERTY(QString promptName READ promptName WRITE setPromptName NOTIFY promptChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY promptChanged)
    Q_PROPERTY(QString listError READ listError NOTIFY promptChanged)
    Q_PROPERTY(bool useCustomName READ useCustomName NOTIFY promptChanged)
    Q_PROPERTY(QObject* pagesProjects READ pagesProjects CONSTANT)
    Q_PROPERTY(bool hasListedProjects READ hasListedProjects NOTIFY promptChanged)
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY promptChanged)
    Q_PROPERTY(QString createNote READ createNote NOTIFY promptChanged)
    Q_PROPERTY(QString collisionNote READ collisionNote NOTIFY promptChanged)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY promptChanged)
    Q_PROPERTY(QString publishBlocker READ publishBlocker NOTIFY promptChanged)
    Q_PROPERTY(QString publishingID READ publishingID NOTIFY publishingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static constexpr std::string_view kCustomName = "__custom";

    // `projects` are the window's, for the suggested name and the collision note.
    PagesPublisher(const ProjectListModel& projects, PublishingParts parts, QObject* parent = nullptr);
    ~PagesPublisher() override;

    // The toolbar's Publish: the sheet opens on the stored name and lists.
    void open(const std::string& projectID, const std::string& storedName);
    // The picker's choice; "__custom" switches to the name field.
    Q_INVOKABLE void choose(const QString& name);
    Q_INVOKABLE void pickExisting();
    Q_INVOKABLE void cancel();
    // The sheet's Publish button.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void dismissStatus();
    void publish(const std::string& projectID, const std::string& pagesProjectName);

    QString promptID() const { return QString::fromStdString(m_promptID.value_or("")); }
    QString promptName() const { return QString::fromStdString(m_promptName); }
    void setPromptName(const QString& name);
    bool loading() const { return m_loading; }
    QString listError() const { return QString::fromStdString(m_listError.value_or("")); }
    bool useCustomName() const { return m_useCustomName; }
    QObject* pagesProjects() { return &m_pagesProjects; }
    bool hasListedProjects() const { return !m_pagesProjects.projects().empty(); }
    int pickerIndex() const;
    QString createNote() const;
    QString collisionNote() const;
    bool canPublish() const;
    QString publishBlocker() const;
    QString publishingID() const { return QString::fromStdString(m_publishingID.value_or("")); }
    const std::optional<std::string>& publishingProject() const { return m_publishingID; }
    QString status() const { return QString::fromStdString(m_status.value_or("")); }

    // The display name of another project that holds the chosen name.
    std::optional<std::string> collisionOwner(const std::string& projectID) const;
    std::string trimmedName() const;

Q_SIGNALS:
    void promptChanged();
    void publishingChanged();
    void statusChanged();

private:
    void listPagesProjects();
    void listed(int generation, ListProjectsResult result);
    void setStatus(std::optional<std::string> text);
    void setPublishing(std::optional<std::string> id);

    const ProjectListModel& m_projects;
    PublishingParts m_setup;
    PagesProjectListModel m_pagesProjects;
    std::optional<std::string> m_promptID;
    std::string m_promptName;
    bool m_loading { false };
    std::optional<std::string> m_listError;
    bool m_useCustomName { false };
    std::optional<std::string> m_publishingID;
    std::optional<std::string> m_status;
    int m_listGeneration { 0 };
    // A listing or a publish on its own thread; those that have ended are
    // joined when the next one starts, the rest before the publisher goes
    // (a publish is never cut short).
    struct Work {
        std::shared_ptr<std::atomic<bool>> ended;
        std::jthread thread;
    };
    void startWork(std::function<void()> job);
    std::vector<Work> m_work;
};

} // namespace kiv::webdesigner::views
