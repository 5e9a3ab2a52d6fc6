#pragma once

#include "KivAppKitQt/PlainRowModel.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivWebDesigner/WebProject.h"

#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiv::webdesigner {
class WebDesignerStore;
}

namespace kiv::webdesigner::views {

// The CSS card's rows: every stylesheet of the selected project, read off
// the main thread and listed again when the store announces a change of
// that project (or of no project in particular), once per burst. Creating
// one writes its stub through the store and, once the rows show it, says
// which path to select. Main thread only.
class StylesheetListModel : public appkit::PlainRowModel<WebProjectFile> {
    Q_OBJECT
    Q_PROPERTY(QString projectID READ projectIDText WRITE setProjectIDText NOTIFY projectIDChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    enum Role { PathRole = Qt::UserRole + 1 };
    static constexpr auto kStoreChangeDebounce = std::chrono::milliseconds(200);
    static constexpr std::string_view kExistsMessage = "A file with that name exists.";

    StylesheetListModel(WebDesignerStore& store, notify::NotificationCenter& center, QObject* parent = nullptr);
    ~StylesheetListModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString projectIDText() const { return QString::fromStdString(m_projectID.value_or("")); }
    void setProjectIDText(const QString& id);
    // Why the last create did not write, or empty.
    QString message() const { return m_message; }

    // Whether the sheet's Create may be pressed for this text.
    Q_INVOKABLE bool canCreate(const QString& typed) const;
    Q_INVOKABLE void create(const QString& typed);
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void projectIDChanged();
    void messageChanged();
    // The path the window should select: the new stylesheet once it is
    // listed, or the existing file a create was refused for.
    void selectPath(const QString& path);
    void reloaded();

private:
    void reloadThen(std::optional<QString> select);
    void takeRows(std::uint64_t generation, std::vector<WebProjectFile> rows, std::optional<QString> select);
    void noticed(const notify::Notification& notice);
    void setMessage(QString message);

    WebDesignerStore& m_store;
    std::optional<std::string> m_projectID;
    QString m_message;
    std::uint64_t m_generation { 0 };
    bool m_pendingNotice { false };
    QTimer m_debounce;
    notify::ObserverToken m_observer;
    // Last, so it is waited for before anything the reads use goes.
    QThreadPool m_pool;
};

} // namespace kiv::webdesigner::views
