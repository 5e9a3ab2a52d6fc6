/*
 * Keeps the section list of one Settings page in step with its search text, and passes the page's
 * other requests on to the services it was given. The constructor filters once with the empty
 * query, so the list is filled before a view can bind it; after that each changed query rebuilds
 * the list and then signals. Three child models are made up front, while the model of a section's
 * body is made on request through a callback.
 */
#include "KivSettings/SettingsPageModel.h"

#include "KivAppKitQt/UrlOpener.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/SectionRows.h"
#include "KivSettingsCore/PlatformText.h"
#include "KivSettingsCore/SettingsEntries.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace kiv::settings {

SettingsPageModel::SettingsPageModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_general(new GeneralSettingsModel(services.general, this))
    , m_messaging(new MessagingSettingsModel(services.messaging, this))
    , m_zuraziru(new ZuraziruSectionModel(services.zuraziru, this))
{
    refilter();
}

void SettingsPageModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The list is rebuilt before the signal because `entries` and `noMatchMessage` share
    // queryChanged; a view that reads them in its handler would otherwise see the old rows.
    refilter();
    Q_EMIT queryChanged();
}

void SettingsPageModel::refilter()
{
    m_entries.clear();
    // Read at the first search, not while the page opens.
    if (!m_rowTexts && !m_query.trimmed().isEmpty())
        m_rowTexts = sectionRowTexts();
    // Until a first search that is not blank, the filter gets empty row texts. Once read, the
    // texts are kept and also passed when the query is cleared again.
    for (const auto& entry : filteredEntries(m_query.toStdString(), m_rowTexts ? *m_rowTexts : SectionRowTexts {}))
        m_entries.push_back(QVariantMap {
            { "id", QString::fromStdString(entry.id) },
            { "title", QString::fromStdString(entry.title) },
            { "icon", QString::fromStdString(entry.icon) },
            { "storageKey", QString::fromStdString(entry.storageKey) },
            { "defaultExpanded", entry.defaultExpanded },
            { "view", QString::fromStdString(entry.view) },
        });
}

QString SettingsPageModel::noMatchMessage() const
{
    return QString::fromStdString(settings::noMatchMessage(m_query.toStdString()));
}

QString SettingsPageModel::noMatchHint() const
{
    return QString::fromUtf8(kNoMatchHint.data(), static_cast<qsizetype>(kNoMatchHint.size()));
}

QString SettingsPageModel::platformText(const QString& macText) const
{
    return QString::fromStdString(m_services.platformText.text(macText.toStdString()));
}

QString SettingsPageModel::openURL(const QString& url) const
{
    auto opened = m_services.urlOpener.open(url.toStdString());
    return opened ? QString() : QString::fromStdString(opened.error().message);
}

QObject* SettingsPageModel::sectionModel(const QString& id, QObject* owner) const
{
    // Without an owner no model is made: script does not collect the object, so nothing would end
    // it.
    if (!m_services.sectionModel || !owner)
        return nullptr;
    auto* model = m_services.sectionModel(id, owner);
    // Its owner ends it, not the script that asked for it.
    if (model)
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace kiv::settings
