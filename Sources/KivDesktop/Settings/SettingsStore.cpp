/*
 * Converts settings between JSON and QVariant for QML, and carries change notices from a settings
 * handle to the views. The relay posts each change of the handle it observes on the notification
 * centre with its domain and key; a store picks out the notices of its own domain and emits
 * `changed` through the main queue. Neither `write` nor `remove` emits that signal itself, so
 * views learn of their own changes the same way as those of other writers.
 */
#include "KivSettings/SettingsStore.h"

#include "KivNotifications/NotificationCenter.h"

#include <QQmlEngine>
#include <QStringList>

#include <cmath>

namespace kiv::settings {

namespace {

constexpr const char* kEngineProperty = "kivSettingsStore";

// The fallback decides the kind of a whole number: a stored 3 reads as 3.0 when the fallback is a
// double, else as the integer 3. A stored 3.5 stays a double whatever the fallback is.
QVariant toVariant(const nlohmann::json& value, const QVariant& fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        if (fallback.typeId() == QMetaType::Double || value.is_number_float())
            return value.get<double>();
        return QVariant::fromValue(value.get<qint64>());
    }
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_array()) {
        QStringList texts;
        for (const auto& element : value) {
            // One element that is not text gives up the whole list, so ["a", 1] reads as the
            // fallback and not as a shortened list.
            if (!element.is_string())
                return fallback;
            texts << QString::fromStdString(element.get<std::string>());
        }
        return texts;
    }
    // JSON null and objects end here.
    return fallback;
}

bool isWholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Double: {
        auto number = value.toDouble();
        // The bound lies just under 2^53 (about 9.007e15), up to which a double holds each whole
        // number exactly, so the later conversion to a 64-bit integer loses nothing.
        return std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15;
    }
    default:
        return false;
    }
}

// The JSON a value is stored as, by the kind of `like` when it has one.
std::optional<nlohmann::json> toJson(const QVariant& value, const QVariant& like)
{
    auto kind = like.isValid() ? like.typeId() : value.typeId();
    switch (kind) {
    case QMetaType::Bool:
        return nlohmann::json(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // QML may hand over a whole number as a double. With an integer `like`, 48.0 is stored as
        // 48, while 48.5 keeps its fraction instead of being rounded.
        if (isWholeNumber(value))
            return nlohmann::json(value.toLongLong());
        return nlohmann::json(value.toDouble());
    case QMetaType::Double:
        return nlohmann::json(value.toDouble());
    case QMetaType::QString:
        return nlohmann::json(value.toString().toStdString());
    case QMetaType::QStringList: {
        auto json = nlohmann::json::array();
        for (const auto& text : value.toStringList())
            json.push_back(text.toStdString());
        return json;
    }
    default:
        break;
    }
    // A script's array arrives as a QVariantList. Its elements are turned into text, so [1, 2] is
    // stored as ["1", "2"]; the second call takes the QStringList case and goes no deeper.
    if (value.canConvert<QStringList>() && value.typeId() == QMetaType::QVariantList)
        return toJson(QVariant(value.toStringList()), QVariant(QStringList {}));
    return std::nullopt;
}

QString saveFailure(const Expected<void>& saved)
{
    return saved ? QString() : QStringLiteral("Could not save: ") + QString::fromStdString(saved.error().message);
}

} // namespace

Subscription relayDefaultsChanges(defaults::UserDefaults& settings, std::string domain, notify::NotificationCenter& center)
{
    // The observer holds the centre by reference, so the centre must outlive the returned
    // subscription.
    return settings.observeChanges([domain = std::move(domain), &center](const std::string& key) {
        center.post(std::string(kDefaultsDidChange), { { "domain", domain }, { "key", key } });
    });
}

SettingsStore::SettingsStore(defaults::UserDefaults settings, std::string domain, notify::NotificationCenter& center, MainQueue& mainQueue,
    QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_domain(std::move(domain))
{
    m_notices = center.addObserver(
        std::string(kDefaultsDidChange),
        [this](const notify::Notification& notice) {
            // The centre carries the notices of other domains too; those are dropped here.
            if (notice.userInfo.value("domain", "") == m_domain)
                Q_EMIT changed(QString::fromStdString(notice.userInfo.value("key", "")));
        },
        mainQueue);
}

void SettingsStore::install(QQmlEngine& engine, SettingsStore* store)
{
    // The engine keeps a bare pointer and does not own the store, so the store must live as long
    // as views look it up.
    engine.setProperty(kEngineProperty, QVariant::fromValue(store));
}

SettingsStore* SettingsStore::of(const QObject* object)
{
    auto* engine = qmlEngine(object);
    return engine ? engine->property(kEngineProperty).value<SettingsStore*>() : nullptr;
}

QVariant SettingsStore::read(const QString& key, const QVariant& fallback) const
{
    auto stored = m_settings.objectForKey(key.toStdString());
    return stored ? toVariant(*stored, fallback) : fallback;
}

QString SettingsStore::write(const QString& key, const QVariant& value, const QVariant& like)
{
    auto json = toJson(value, like);
    // A map, for example, has no stored form when `like` is not given; the handle is then left
    // untouched.
    if (!json)
        return QStringLiteral("Could not save: a setting cannot hold a value of type %1.").arg(QString::fromLatin1(value.typeName()));
    return saveFailure(m_settings.setObject(key.toStdString(), *json));
}

QString SettingsStore::remove(const QString& key)
{
    return saveFailure(m_settings.removeObject(key.toStdString()));
}

} // namespace kiv::settings
