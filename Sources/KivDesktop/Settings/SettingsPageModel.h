#pragma once

#include "KivSettings/GeneralSettingsModel.h"
#include "KivSettingsCore/SettingsEntries.h"
#include "KivSettings/MessagingSettingsModel.h"
#include "KivSettings/ZuraziruSectionModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <QtQml/qqmlregistration.h>

namespace kiv::appkit {
class UrlOpener;
}

namespace kiv::settings {

class ConfigSettings;
class PlatformText;

// The model of one Settings page: the search text and the sections it
// lists, the empty-search texts, and the services its sections reach.
class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings app makes the page's model.")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // One map per listed section: id, title, icon, storageKey, defaultExpanded.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY queryChanged)
    Q_PROPERTY(QString noMatchMessage READ noMatchMessage NOTIFY queryChanged)
    Q_PROPERTY(QString noMatchHint READ noMatchHint CONSTANT)
    Q_PROPERTY(kiv::settings::ConfigSettings* config READ config CONSTANT)
    Q_PROPERTY(kiv::settings::GeneralSettingsModel* general READ general CONSTANT)
    Q_PROPERTY(kiv::settings::MessagingSettingsModel* messaging READ messaging CONSTANT)
    Q_PROPERTY(kiv::settings::ZuraziruSectionModel* zuraziru READ zuraziru CONSTANT)

public:
    struct Services {
        ConfigSettings& config;
        const PlatformText& platformText;
        const appkit::UrlOpener& urlOpener;
        GeneralSettingsModel::Services general;
        MessagingSettingsModel::Services messaging;
        const ZuraziruServices& zuraziru;
        // The state of one section's body by the section's id, owned by
        // `owner`; none for a section that keeps no state of its own.
        std::function<QObject*(const QString& id, QObject* owner)> sectionModel {};
    };

    explicit SettingsPageModel(Services services, QObject* parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QVariantList entries() const { return m_entries; }
    QString noMatchMessage() const;
    QString noMatchHint() const;
    ConfigSettings* config() const { return &m_services.config; }
    GeneralSettingsModel* general() const { return m_general; }
    MessagingSettingsModel* messaging() const { return m_messaging; }
    ZuraziruSectionModel* zuraziru() const { return m_zuraziru; }

    // A Mac text with this system's places put in.
    Q_INVOKABLE QString platformText(const QString& macText) const;
    // A new state for the body of section `id`, which goes with `owner`.
    Q_INVOKABLE QObject* sectionModel(const QString& id, QObject* owner) const;
    // Opens an https page; answers "" or why it was not opened.
    Q_INVOKABLE QString openURL(const QString& url) const;

Q_SIGNALS:
    void queryChanged();

private:
    void refilter();

    Services m_services;
    GeneralSettingsModel* m_general;
    MessagingSettingsModel* m_messaging;
    ZuraziruSectionModel* m_zuraziru;
    std::optional<SectionRowTexts> m_rowTexts;
    QString m_query;
    QVariantList m_entries;
};

} // namespace kiv::settings
