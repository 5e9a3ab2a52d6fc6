/*
 * Joins a card browser, a memory editor and a knowledge panel behind one page. Browser changes
 * arrive in follow(), which copies new cards into the list model before it emits changed; editor
 * changes arrive in editorChanged(), which may reload the cards. appear() and setMemoryReady()
 * start a load only when the memory is ready.
 */
#include "WikiAppModel.h"

#include "KivMemoryEditorCore/EditorTexts.h"

#include <QStringList>

namespace kiv::wiki {

WikiAppModel::WikiAppModel(Parts parts, QObject* parent)
    : QObject(parent)
    , m_cardClient(std::move(parts.cardClient))
    , m_cards(this)
    , m_editor(parts.editor)
    , m_knowledge(parts.knowledge)
    , m_memoryReady(parts.memoryReady)
    , m_browser(std::make_unique<memoryeditor::WikiBrowser>(*m_cardClient, parts.scheduler, [this] { follow(); }))
{
    // Both arrive as raw pointers; as children they are deleted together with this page.
    m_editor->setParent(this);
    m_knowledge->setParent(this);
    connect(m_editor, &memoryeditor::MemoryEditorModel::changed, this, &WikiAppModel::editorChanged);
}

// The browser goes before the card client it refers to, and follow() checks for a null m_browser.
WikiAppModel::~WikiAppModel() { m_browser.reset(); }

void WikiAppModel::follow()
{
    if (m_browser && m_browser->cardsVersion() != m_shownVersion) {
        m_shownVersion = m_browser->cardsVersion();
        m_cards.replace(m_browser->cards());
    }
    Q_EMIT changed();
}

// A saved edit shows in the cards: they are read again once it is stored.
void WikiAppModel::editorChanged()
{
    bool saving = m_editor->isSavingEdit();
    // Loads only on the step from saving to not saving, and only if the edit has closed; an edit
    // still open after the save reloads nothing.
    if (m_wasSaving && !saving && !m_editor->isEditing())
        m_browser->load();
    m_wasSaving = saving;
}

void WikiAppModel::setMemoryReady(bool ready)
{
    // A repeated state neither signals nor loads again.
    if (ready == m_memoryReady)
        return;
    m_memoryReady = ready;
    Q_EMIT changed();
    if (ready)
        m_browser->load();
}

void WikiAppModel::appear()
{
    if (m_memoryReady)
        m_browser->load();
}

QVariantMap WikiAppModel::cardAt(int row) const
{
    const auto& cards = m_cards.nodes();
    if (row < 0 || static_cast<std::size_t>(row) >= cards.size())
        return {};
    const auto& node = cards[static_cast<std::size_t>(row)];
    QStringList tags;
    for (const auto& tag : node.tags)
        tags << QString::fromStdString(tag);
    return {
        { "row", row },
        { "content", QString::fromStdString(node.content) },
        { "tags", tags },
        { "sourceAgent", node.sourceAgent ? QString::fromStdString(*node.sourceAgent) : QString() },
        { "created", QString::fromStdString(memoryeditor::mediumDate(node.createdAt) + ", " + memoryeditor::shortTime(node.createdAt)) },
    };
}

void WikiAppModel::editCard(int row)
{
    // The editor gets the browser's entry, not the node shown, so entries() and the cards must
    // keep the same row order.
    const auto& entries = m_browser->entries();
    if (row >= 0 && static_cast<std::size_t>(row) < entries.size())
        m_editor->viewModel().beginEdit(entries[static_cast<std::size_t>(row)]);
}

} // namespace kiv::wiki
