/*
 * Reads a conversation in two steps: load() empties what is shown and announces that, then queues
 * a job whose result is taken over on the main thread and announced again. Choosing and cutting
 * the turns happens inside the job, so the main thread receives a list already bounded.
 */
#include "KivDesktop/Chats/ChatsTranscript.h"

#include "KivConversation/ConversationStore.h"
#include "KivText/Text.h"

namespace kiv::desktop {

namespace {

// Counting characters is costly on long texts; a text no longer in bytes
// than the limit cannot hold more characters than it.
void bound(conversation::Turn& turn)
{
    if (turn.content.size() <= ChatsTranscript::kMaxTurnCharacters || text::characterCount(turn.content) <= ChatsTranscript::kMaxTurnCharacters)
        return;
    turn.content = text::characterPrefix(turn.content, ChatsTranscript::kMaxTurnCharacters) + std::string(text::kEllipsis);
}

} // namespace

ChatsTranscript::ChatsTranscript(ChatsStoreWorker& worker, std::function<void()> changed)
    : m_worker(worker)
    , m_changed(std::move(changed))
{
}

void ChatsTranscript::load(std::optional<Uuid> id)
{
    // Raised even without an id, so clear() also outdates a read still under way.
    auto generation = ++m_generation;
    m_turns.clear();
    m_earlierOmitted = false;
    m_error.reset();
    m_changed();
    if (!id)
        return;
    m_worker.run<Loaded>(
        [id = *id](conversation::ConversationStore& store) -> Expected<Loaded> {
            auto turns = store.turns(id, std::nullopt);
            if (!turns)
                return std::unexpected(turns.error().toError());
            Loaded loaded;
            // With 2,500 turns `first` is at index 500 and earlierOmitted becomes true; with 2,000
            // or fewer it is begin().
            auto first = turns->size() > kMaxTurns ? turns->end() - static_cast<std::ptrdiff_t>(kMaxTurns) : turns->begin();
            loaded.earlierOmitted = first != turns->begin();
            loaded.turns.assign(std::make_move_iterator(first), std::make_move_iterator(turns->end()));
            for (auto& turn : loaded.turns)
                bound(turn);
            return loaded;
        },
        [this, alive = std::weak_ptr(m_alive), generation](Expected<Loaded> loaded) {
            // The worker outlives single views, so m_alive must be tested before m_generation is
            // touched.
            if (alive.expired() || generation != m_generation)
                return;
            if (loaded) {
                m_turns = std::move(loaded->turns);
                m_earlierOmitted = loaded->earlierOmitted;
            } else {
                m_error = std::string(kErrorPrefix) + loaded.error().message;
            }
            m_changed();
        });
}

} // namespace kiv::desktop
