#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <string_view>

class QQmlEngine;

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::settings {

// Posted on the program's centre after a key of a settings domain was set
// or removed, by whichever writer: userInfo {"domain", "key"}.
inline constexpr std::string_view kDefaultsDidChange = "ai.qavo.kiv.userDefaultsDidChange";

// Turns every change of `settings` into one kDefaultsDidChange notice on
// `center`, for as long as the subscription lives.
[[nodiscard]] Subscription relayDefaultsChanges(defaults::UserDefaults& settings, std::string domain, notify::NotificationCenter& center);

// The settings domain as the Settings views read and write it: the same
// handle the program's other readers hold, and its change notices on the
// main thread. The program installs one per QML engine; each Pref finds it
// there.
class SettingsStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program installs the settings store.")

public:
    SettingsStore(defaults::UserDefaults settings, std::string domain, notify::NotificationCenter& center, MainQueue& mainQueue,
        QObject* parent = nullptr);

    static void install(QQmlEngine& engine, SettingsStore* store);
    // The store installed on the engine of `object`, or none.
    static SettingsStore* of(const QObject* object);

    // The stored value, else `fallback`; a stored number is read as the
    // fallback's kind of number.
    Q_INVOKABLE QVariant read(const QString& key, const QVariant& fallback = {}) const;
    // Stores `value` as the kind of `like` (when given) or its own; answers
    // "" or "Could not save: <reason>".
    Q_INVOKABLE QString write(const QString& key, const QVariant& value, const QVariant& like = {});
    Q_INVOKABLE QString remove(const QString& key);

    defaults::UserDefaults& settings() { return m_settings; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    defaults::UserDefaults m_settings;
    std::string m_domain;
    Subscription m_notices;
};

} // namespace kiv::settings
