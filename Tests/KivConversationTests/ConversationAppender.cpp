// Appends turns to the conversation store in the given folder until it is
// killed, printing each turn's id once appendTurn has returned, so the
// parent knows which turns were committed.
#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace kiv::conversation;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <store folder>\n", argv[0]);
        return 2;
    }
    TurnEventBus bus;
    auto store = ConversationStore::create(std::string(argv[1]), StoreOptions { .bus = &bus });
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().description().c_str());
        return 1;
    }
    auto conversation = (*store)->createConversation("crash test");
    if (!conversation)
        return 1;
    std::printf("%s\n", conversation->id.text().c_str());
    std::fflush(stdout);
    std::string padding(2048, 'p');
    for (long i = 0;; ++i) {
        Turn turn { Uuid::random(), conversation->id, i % 2 ? Role::assistant : Role::user, "turn " + std::to_string(i) + " " + padding, "atlas", currentTimestamp(), 0.001, "desktop" };
        if (!(*store)->appendTurn(turn))
            return 1;
        std::printf("%s\n", turn.id.text().c_str());
        std::fflush(stdout);
    }
}
