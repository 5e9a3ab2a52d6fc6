/*
 * Offers the font choices for body and heading, and keeps the selected project's two fonts as
 * local copies. sync fills the copies when the selection moves to another project or clears them
 * when there is none. A setter changes its copy, signals, and commits both fonts to the store
 * under m_syncedID.
 */
#include "FontsCardModel.h"

#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "QtText.h"
#include "SelectedProject.h"

#include <algorithm>

namespace kiv::webdesigner::views {

// The families are views, not copies, so the text behind them must outlive the model.
FontChoiceListModel::FontChoiceListModel(std::vector<std::string_view> families, QObject* parent)
    : QAbstractListModel(parent)
    , m_families(std::move(families))
{
}

int FontChoiceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_families.size());
}

QVariant FontChoiceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto family = m_families[static_cast<std::size_t>(index.row())];
    if (role == FamilyRole)
        return qText(family);
    if (role == LabelRole)
        return family.empty() ? QStringLiteral("Default") : qText(family);
    return {};
}

QHash<int, QByteArray> FontChoiceListModel::roleNames() const
{
    return { { FamilyRole, "family" }, { LabelRole, "label" } };
}

int FontChoiceListModel::rowOf(const QString& family) const
{
    const auto wanted = family.toStdString();
    auto found = std::ranges::find(m_families, std::string_view(wanted));
    // -1 tells the caller that the family is not among the choices.
    return found == m_families.end() ? -1 : static_cast<int>(found - m_families.begin());
}

FontsCardModel::FontsCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_store(store)
    , m_bodyFonts({ inspector::kBodyFonts.begin(), inspector::kBodyFonts.end() })
    , m_headingFonts({ inspector::kHeadingFonts.begin(), inspector::kHeadingFonts.end() })
{
    followSelectedProject(m_window, this, [this] { sync(); });
}

void FontsCardModel::sync()
{
    const auto* project = selectedProject(m_window);
    if (!project) {
        // Already cleared, so a repeated notice without a project emits nothing.
        if (!m_syncedID && m_body.empty() && m_heading.empty())
            return;
        m_syncedID.reset();
        m_body.clear();
        m_heading.clear();
        Q_EMIT changed();
        return;
    }
    // Another notice for the same project keeps the local copies and does not read the record
    // again.
    if (m_syncedID == project->id)
        return;
    m_syncedID = project->id;
    m_body = project->meta.bodyFont;
    m_heading = project->meta.headingFont;
    Q_EMIT changed();
}

void FontsCardModel::setBody(const QString& family)
{
    // Without a synced project there is no record to write; this check also ensures that commit
    // has an ID to dereference.
    if (!m_syncedID || family.toStdString() == m_body)
        return;
    m_body = family.toStdString();
    Q_EMIT changed();
    commit();
}

void FontsCardModel::setHeading(const QString& family)
{
    if (!m_syncedID || family.toStdString() == m_heading)
        return;
    m_heading = family.toStdString();
    Q_EMIT changed();
    commit();
}

// Needs m_syncedID to be set, which both setters check. Both fonts are written even when one
// changed, and the update works on captured copies rather than on the members.
void FontsCardModel::commit()
{
    (void)m_store.updateProject(*m_syncedID, [body = m_body, heading = m_heading](WebProject& record) {
        record.meta.bodyFont = body;
        record.meta.headingFont = heading;
    });
}

} // namespace kiv::webdesigner::views
