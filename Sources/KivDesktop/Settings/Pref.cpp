#include "KivSettings/Pref.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/SettingsStore.h"

namespace kiv::settings {

Pref::Pref(QObject* parent)
    : QObject(parent)
{
}

void Pref::setKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    Q_EMIT keyChanged();
    reload();
}

void Pref::setDefaultValue(const QVariant& value)
{
    if (value == m_default)
        return;
    m_default = value;
    Q_EMIT defaultValueChanged();
    reload();
}

void Pref::setValue(const QVariant& value)
{
    if (!m_store) {
        base::KIVLog::warn("A preference was set before it found the settings store: " + m_key.toStdString(), "Settings");
        return;
    }
    if (value == m_value)
        return;
    setError(m_store->write(m_key, value, m_default));
    reload();
}

void Pref::reset()
{
    if (m_store)
        setError(m_store->remove(m_key));
    reload();
}

void Pref::componentComplete()
{
    m_complete = true;
    m_store = SettingsStore::of(this);
    if (m_store)
        connect(m_store, &SettingsStore::changed, this, [this](const QString& key) {
            if (key == m_key)
                reload();
        });
    reload();
}

void Pref::reload()
{
    if (!m_complete)
        return;
    auto value = m_store && !m_key.isEmpty() ? m_store->read(m_key, m_default) : m_default;
    if (value == m_value && value.typeId() == m_value.typeId())
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void Pref::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace kiv::settings
