/*
 * Fills a list model with the template store's rows, reading them on a one-thread pool and handing
 * them back to the model's own thread through a queued call. Each reload raises a generation
 * number, which lets take drop an answer that a later reload has overtaken. While the model is
 * active, a change notice from the store starts another reload. An import installs into the store
 * and leaves the rows themselves alone.
 */
#include "TemplateListModel.h"

#include "../Inspector/QtText.h"

#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"

#include <QRunnable>

namespace kiv::webdesigner::views {

TemplateListModel::TemplateListModel(WebTemplateStore& templates, notify::NotificationCenter& center, QObject* parent)
    : PlainRowModel(parent)
    , m_templates(templates)
    , m_center(center)
{
    // One thread makes the reads run one after another, so two reloads of this model never call
    // listTemplates at the same time.
    m_pool.setMaxThreadCount(1);
}

TemplateListModel::~TemplateListModel()
{
    // The watch ends first so that no notice can queue another read; the wait then keeps a running
    // read from touching this model after it is gone.
    m_observer.reset();
    m_pool.waitForDone();
}

QVariant TemplateListModel::data(const QModelIndex& index, int role) const
{
    const auto* found = rowAt(index);
    if (!found)
        return {};
    const auto& row = *found;
    switch (role) {
    case TemplateIDRole:
        return qText(row.id);
    case NameRole:
        return qText(row.name);
    case DescriptionRole:
        return qText(row.description);
    case SourceRole:
        return qText(row.source);
    case SymbolRole:
        return qText(inspector::templateSymbol(row.source));
    case BadgeRole:
        return qText(inspector::templateBadge(row.source, row.isBuiltin));
    default:
        return {};
    }
}

QHash<int, QByteArray> TemplateListModel::roleNames() const
{
    return { { TemplateIDRole, "templateID" }, { NameRole, "name" }, { DescriptionRole, "summary" }, { SourceRole, "source" },
        { SymbolRole, "symbol" }, { BadgeRole, "badge" } };
}

void TemplateListModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        // The watch starts before the first read, so a change announced while that read runs leads
        // to another one.
        m_observer = m_center.addObserver(std::string(WebTemplateStore::didChangeNotification), [this](const notify::Notification&) { reload(); });
        reload();
    } else {
        m_observer.reset();
    }
    Q_EMIT activeChanged();
}

void TemplateListModel::reload()
{
    const auto generation = ++m_generation;
    m_pool.start(QRunnable::create([this, generation] {
        auto rows = m_templates.listTemplates();
        QMetaObject::invokeMethod(this, [this, generation, rows = std::move(rows)] { take(generation, rows); }, Qt::QueuedConnection);
    }));
}

void TemplateListModel::take(std::uint64_t generation, std::vector<WebTemplate> rows)
{
    // Two quick reloads get numbers 1 and 2; when answer 1 arrives, m_generation is already 2, so
    // only answer 2 reaches the rows.
    if (generation != m_generation)
        return;
    resetRows(std::move(rows));
    // The exchange returns the old flag, so loadedChanged goes out once, on the first accepted
    // answer, even if that answer is empty.
    if (!std::exchange(m_loaded, true))
        Q_EMIT loadedChanged();
    Q_EMIT reloaded();
}

void TemplateListModel::importFrom(const QUrl& location)
{
    const auto path = location.isLocalFile() ? location.toLocalFile().toStdString() : location.toString().toStdString();
    auto installed = m_templates.installFromPath(path, std::nullopt, std::nullopt);
    // Success sets an empty message, which clears the error of an earlier import.
    setMessage(installed ? QString() : QString::fromStdString(installed.error().message));
}

void TemplateListModel::setMessage(QString message)
{
    if (message == m_message)
        return;
    m_message = std::move(message);
    Q_EMIT messageChanged();
}

} // namespace kiv::webdesigner::views
