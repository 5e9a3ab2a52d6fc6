#pragma once

// moc cannot read the standard library's concepts these pull in.
#ifndef Q_MOC_RUN
#include "KivSettingsCore/MeshRelays.h"
#endif

#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace kiv::settings {

// The relay list editor of the Mesh section: the list as loaded when the
// card comes on screen, each change saved at once as the whole list.
class MeshRelayEditorModel : public QObject {
    Q_OBJECT
    // {id, label, url, enabledByDefault} per entry, in list order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationMessageChanged)

public:
    explicit MeshRelayEditorModel(const MeshRelayPreferences& preferences, QObject* parent = nullptr);

    QVariantList entries() const;
    QString validationMessage() const { return m_validationMessage; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void setEnabledByDefault(const QString& id, bool enabled);
    Q_INVOKABLE void setLabel(const QString& id, const QString& label);
    Q_INVOKABLE void remove(const QString& id);
    // True when the relay was added; the view then clears its fields.
    Q_INVOKABLE bool add(const QString& url, const QString& label);

Q_SIGNALS:
    void entriesChanged();
    void validationMessageChanged();

private:
    MeshRelayEntry* find(const QString& id);
    void save();

    const MeshRelayPreferences& m_preferences;
    std::vector<MeshRelayEntry> m_entries;
    QString m_validationMessage;
};

} // namespace kiv::settings
