#pragma once

#include "KivAppKitQt/PlainRowModel.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivWebDesigner/Templates/WebTemplate.h"

#include <QThreadPool>
#include <QUrl>

#include <vector>

namespace kiv::webdesigner {
class WebTemplateStore;
}

namespace kiv::webdesigner::views {

// The Templates popover's rows: the template store's list, read off the
// main thread when the panel shows and again on each change the store
// announces while it shows. Until the first answer it is empty and not
// loaded. Main thread only.
class TemplateListModel : public appkit::PlainRowModel<WebTemplate> {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    enum Role { TemplateIDRole = Qt::UserRole + 1, NameRole, DescriptionRole, SourceRole, SymbolRole, BadgeRole };

    TemplateListModel(WebTemplateStore& templates, notify::NotificationCenter& center, QObject* parent = nullptr);
    ~TemplateListModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool active() const { return m_active; }
    // Showing starts a reload and the watch for changes; hiding ends the watch.
    void setActive(bool active);
    bool loaded() const { return m_loaded; }
    QString message() const { return m_message; }

    Q_INVOKABLE void reload();
    // A file or folder the user chose, installed as a template.
    Q_INVOKABLE void importFrom(const QUrl& location);

Q_SIGNALS:
    void activeChanged();
    void loadedChanged();
    void messageChanged();
    void reloaded();

private:
    void take(std::uint64_t generation, std::vector<WebTemplate> rows);
    void setMessage(QString message);

    WebTemplateStore& m_templates;
    notify::NotificationCenter& m_center;
    bool m_active { false };
    bool m_loaded { false };
    QString m_message;
    std::uint64_t m_generation { 0 };
    notify::ObserverToken m_observer;
    // Last, so it is waited for before anything the reads use goes.
    QThreadPool m_pool;
};

} // namespace kiv::webdesigner::views
