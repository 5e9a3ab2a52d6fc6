#pragma once

#include "KivConversation/ConversationRecords.h"
#include "KivDesktop/Chats/ChatsStoreWorker.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

// The stored turns of the conversation a Chats view shows, read through the
// shared store worker: the newest 2,000 at most, oldest first, each text cut
// to 100,000 characters. Only the newest load's result is taken, so a slow
// read of an earlier selection never replaces the current one. Main thread
// only.
class ChatsTranscript {
public:
    static constexpr std::size_t kMaxTurns = 2000;
    static constexpr std::size_t kMaxTurnCharacters = 100000;
    static constexpr std::string_view kErrorPrefix = "Couldn't load transcript: ";

    explicit ChatsTranscript(ChatsStoreWorker& worker, std::function<void()> changed);
    ChatsTranscript(const ChatsTranscript&) = delete;
    ChatsTranscript& operator=(const ChatsTranscript&) = delete;

    // Empties the transcript and clears the error at once, then reads the
    // conversation's turns; without an id it stays empty.
    void load(std::optional<Uuid> id);
    void clear() { load(std::nullopt); }

    const std::vector<conversation::Turn>& turns() const { return m_turns; }
    // Whether older turns than those kept were left out.
    bool earlierOmitted() const { return m_earlierOmitted; }
    // "Couldn't load transcript: " and why, after a failed read.
    const std::optional<std::string>& error() const { return m_error; }

private:
    struct Loaded {
        std::vector<conversation::Turn> turns;
        bool earlierOmitted { false };
    };

    ChatsStoreWorker& m_worker;
    std::function<void()> m_changed;
    std::vector<conversation::Turn> m_turns;
    bool m_earlierOmitted { false };
    std::optional<std::string> m_error;
    std::uint64_t m_generation { 0 };
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop
