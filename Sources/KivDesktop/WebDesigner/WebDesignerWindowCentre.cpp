/*
 * Carries out the preview's edits on the selected project through the shared cards object and
 * reports on the status line. Each edit needs both a selection and that object, and does nothing
 * without them. They differ in how the preview catches up: a removal reloads it whatever the
 * result, a text edit reloads it after success, and reordering and dropping leave the reload token
 * alone.
 */
#include "WebDesignerWindowModel.h"

#include "PreviewMessages.h"

#include "KivWebDesigner/Gallery/CreationCards.h"

namespace kiv::webdesigner::views {

void WebDesignerWindowModel::setPublishStatus(const QString& status)
{
    // The same text again emits nothing, so dismissing an already empty line is silent.
    if (status == m_publishStatus)
        return;
    m_publishStatus = status;
    Q_EMIT publishStatusChanged();
}

void WebDesignerWindowModel::dismissStatus()
{
    setPublishStatus({});
}

void WebDesignerWindowModel::removeCreation(const QString& cardID)
{
    if (!m_selectedID || !m_setup.cards)
        return;
    const bool removed = m_setup.cards->removeCardFromProject(*m_selectedID, cardID.toStdString());
    setPublishStatus(removed ? QStringLiteral("Removed creation") : QStringLiteral("Remove failed"));
    // Either way the page shows again what the file holds.
    raisePreviewToken();
}

void WebDesignerWindowModel::editText(const QString& oldHTML, const QString& newHTML)
{
    if (!m_selectedID || !m_setup.cards)
        return;
    // A refused edit returns before the token is raised, so the preview is not reloaded for it.
    if (!m_setup.cards->applyTextEdit(*m_selectedID, oldHTML.toStdString(), newHTML.toStdString())) {
        setPublishStatus(QStringLiteral("Edit failed: text not unique. Refine the change."));
        return;
    }
    setPublishStatus(QStringLiteral("Saved edit."));
    raisePreviewToken();
}

void WebDesignerWindowModel::reorderCreations(const QStringList& order)
{
    if (!m_selectedID || !m_setup.cards)
        return;
    std::vector<std::string> ids;
    for (const auto& id : order)
        ids.push_back(id.toStdString());
    // The page already shows the order the person dragged.
    if (m_setup.cards->reorderCardsInProject(*m_selectedID, ids))
        setPublishStatus(QStringLiteral("Reordered"));
}

void WebDesignerWindowModel::dropCreation(const QString& creationID)
{
    if (!m_selectedID || !m_setup.cards)
        return;
    // The store's change notice reloads the preview.
    auto outcome = m_setup.cards->addCreationToProject(*m_selectedID, creationID.toStdString());
    setPublishStatus(QString::fromStdString(dropOutcomeStatus(outcome)));
}

} // namespace kiv::webdesigner::views
