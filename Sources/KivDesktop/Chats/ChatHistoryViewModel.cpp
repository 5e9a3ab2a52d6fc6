/*
 * Turns the id, name and colour texts of a view into typed calls on the history model it owns, and
 * passes the model's change callback on as the one `changed` signal. A bool result says only that
 * the id parsed. Whether the store took the change shows later, in the model's lists and its
 * `actionError`.
 */
#include "KivDesktop/Chats/ChatHistoryViewModel.h"

namespace kiv::desktop {

namespace {

// Maps the view's empty text to "none", which the model reads as clearing the label or unfiling
// the chat.
std::optional<std::string> optionalText(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
}

// Runs `act` with the conversation the text names; says whether it named one.
template <typename Act>
bool withConversation(const QString& id, Act act)
{
    auto parsed = Uuid::parse(id.toStdString());
    if (parsed)
        act(*parsed);
    return parsed.has_value();
}

} // namespace

ChatHistoryViewModel::ChatHistoryViewModel(ChatsStoreWorker& worker, QObject* parent)
    : QObject(parent)
    , m_model(worker, [this] { Q_EMIT changed(); })
{
}

bool ChatHistoryViewModel::deleteConversation(const QString& id)
{
    return withConversation(id, [this](const Uuid& conversation) { m_model.deleteConversation(conversation); });
}

bool ChatHistoryViewModel::togglePin(const QString& id)
{
    return withConversation(id, [this](const Uuid& conversation) { m_model.togglePin(conversation); });
}

bool ChatHistoryViewModel::setColor(const QString& id, const QString& color)
{
    // Capturing by reference works because `withConversation` calls the lambda before it returns.
    return withConversation(id, [&](const Uuid& conversation) { m_model.setColor(conversation, optionalText(color)); });
}

bool ChatHistoryViewModel::rename(const QString& id, const QString& title)
{
    return withConversation(id, [&](const Uuid& conversation) { m_model.rename(conversation, title.toStdString()); });
}

bool ChatHistoryViewModel::move(const QString& id, const QString& folderID)
{
    return withConversation(id, [&](const Uuid& conversation) { m_model.move(conversation, optionalText(folderID)); });
}

QColor ChatHistoryViewModel::colorFor(const QString& name)
{
    auto hex = ChatHistoryModel::color(name.toStdString());
    return hex ? QColor(QString::fromLatin1(hex->data(), static_cast<qsizetype>(hex->size()))) : QColor();
}

} // namespace kiv::desktop
