#pragma once

#include "KivConversation/StorePaths.h"

#include <optional>
#include <string>

namespace kiv::conversation {

// What the person is told once a conversation.db that could not be read was
// set aside for a fresh one: where the file went and the backup its chats
// come back from. The notice lies in the data folder, so the store that set
// the file aside and every view that tells of it, in this program or the
// next, read the same words; a view that showed it marks it told.
struct SetAsideNotice {
    static constexpr const char* kFileName = "conversation-set-aside.txt";
    static constexpr const char* kToldFileName = "conversation-set-aside-told.txt";

    // "<data>/conversation-set-aside.txt", beside conversation.db.
    static std::string pathUnder(const std::string& directory);
    // The words for a file `cause` made unreadable, moved to `setAsideAs`
    // (nothing when it could not be kept), with the newest backup in the
    // store's backup folder that holds chats.
    static std::string text(const StorePaths& paths, const std::string& cause, const std::optional<std::string>& setAsideAs,
        const std::optional<std::string>& backup);
    static void record(const std::string& directory, const std::string& text);
    // The notice not told yet, if there is one.
    static std::optional<std::string> pending(const std::string& directory);
    // Called by the view that showed it; the notice stays readable in the
    // "told" file beside it.
    static void markTold(const std::string& directory);
    // What a chat view says of files set aside in `directory`: this notice
    // while it is not told, then the kept-turns files that could not be
    // read; empty when there is neither.
    static std::string forViews(const std::string& directory);
};

} // namespace kiv::conversation
