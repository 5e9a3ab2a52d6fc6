/*
 * Keeps a list model in step with a view model that reports its changes through one callback, and
 * turns the view's row numbers back into nodes.
 */
#include "KnowledgeBrowserModel.h"

namespace kiv::wiki {

KnowledgeBrowserModel::KnowledgeBrowserModel(std::unique_ptr<memoryeditor::KnowledgeBrowserClientProtocol> client, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_items(this)
    , m_model(std::make_unique<memoryeditor::KnowledgeBrowserViewModel>(*m_client, scheduler, [this] { follow(); }))
{
}

// The view model goes first, while the client it refers to still lives; follow() then finds
// m_model null.
KnowledgeBrowserModel::~KnowledgeBrowserModel() { m_model.reset(); }

void KnowledgeBrowserModel::follow()
{
    // The version check spares the view a list reset when only other state, such as the loading
    // flag, has changed.
    if (m_model && m_model->displayVersion() != m_shownVersion) {
        m_shownVersion = m_model->displayVersion();
        m_items.replace(m_model->displayItems());
    }
    Q_EMIT changed();
}

QString KnowledgeBrowserModel::pendingPreview() const
{
    return m_model->pendingDeleteItem() ? QString::fromStdString(m_model->pendingDeleteItem()->contentPreview) : QString();
}

void KnowledgeBrowserModel::requestDelete(int row)
{
    const auto& shown = m_items.nodes();
    // A row that is no longer in the list is ignored.
    if (row >= 0 && static_cast<std::size_t>(row) < shown.size())
        m_model->requestDelete(shown[static_cast<std::size_t>(row)]);
}

} // namespace kiv::wiki
