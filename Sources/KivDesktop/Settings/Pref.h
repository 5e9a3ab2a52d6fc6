#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kiv::settings {

class SettingsStore;

// One stored preference bound in QML: `value` is the stored value, else
// `defaultValue`, and reads again whenever any writer changes the key;
// setting it writes through the program's one settings store, as the kind
// of `defaultValue`. A failed write leaves `value` as stored and says why in
// `error` ("Could not save: <reason>"); the next good write clears it.
class Pref : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit Pref(QObject* parent = nullptr);

    QString key() const { return m_key; }
    void setKey(const QString& key);
    QVariant defaultValue() const { return m_default; }
    void setDefaultValue(const QVariant& value);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    QString error() const { return m_error; }

    // Removes the stored value, so `value` falls back to the default.
    Q_INVOKABLE void reset();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void keyChanged();
    void defaultValueChanged();
    void valueChanged();
    void errorChanged();

private:
    void reload();
    void setError(const QString& error);

    QPointer<SettingsStore> m_store;
    QString m_key;
    QVariant m_default;
    QVariant m_value;
    QString m_error;
    bool m_complete { false };
};

} // namespace kiv::settings
