#pragma once

#include "KivNotifications/NotificationCenter.h"

#include "ProjectFileTree.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

namespace kiv::webdesigner::views {

class WebDesignerWindowModel;

// The visible rows of the selected project's file tree, from the store's
// listing: reloaded when the project changes, on request and a moment after
// the store's last change to this project. A tap on a file selects it in the
// window, which the code editor follows.
class ProjectFileTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString projectID READ projectID WRITE setProjectID NOTIFY projectIDChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        DepthRole,
        DirectoryRole,
        ExpandedRole,
        IconRole,
        SelectedRole,
    };
    static constexpr auto kStoreChangeDebounce = std::chrono::milliseconds(200);
    static constexpr double kIndentStep = 12;
    static constexpr double kIndentBase = 6;

    explicit ProjectFileTreeModel(QObject* parent = nullptr);

    QObject* window() const;
    void setWindow(QObject* window);
    QString projectID() const { return QString::fromStdString(m_projectID); }
    void setProjectID(const QString& id);
    bool empty() const { return m_files.empty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggle(const QString& folderPath);
    Q_INVOKABLE void select(const QString& filePath);
    // Empty when the file was made and selected; else why not.
    Q_INVOKABLE QString createFile(const QString& typedPath);
    Q_INVOKABLE void deleteFile(const QString& filePath);
    Q_INVOKABLE void reveal(const QString& filePath) const;

    const std::vector<FlatRow>& rows() const { return m_rows; }

Q_SIGNALS:
    void windowChanged();
    void projectIDChanged();
    void rowsChanged();

private:
    void rebuild();
    void storeChanged(const notify::Notification& notice);
    std::string selectedPath() const;

    QPointer<WebDesignerWindowModel> m_window;
    std::string m_projectID;
    std::vector<WebProjectFile> m_files;
    std::set<std::string, std::less<>> m_expanded;
    std::vector<FlatRow> m_rows;
    QTimer m_debounce;
    std::optional<notify::Notification> m_lastNotice;
    notify::ObserverToken m_observer;
    QMetaObject::Connection m_selection;
};

} // namespace kiv::webdesigner::views
