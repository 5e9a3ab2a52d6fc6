#include "KivChat/BrainChatServices.h"

#include "KivBrain/Brain.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Stream/StreamStore.h"

namespace kiv::chat {

ChatTurnServices chatTurnServices(brain::Brain& brain)
{
    const auto& context = brain.context();
    ChatTurnServices services;
    services.turnEvents = context.chat->turnEvents.get();
    if (services.turnEvents) {
        auto directory = context.shared->layout.data;
        auto* bus = services.turnEvents;
        services.openConversationStore = [directory, bus] {
            return conversation::ConversationStore::create(directory, conversation::StoreOptions { .bus = bus });
        };
    }
    if (auto* desktop = context.chat->desktopMode)
        services.isIOSMirrorActive = [desktop] { return desktop->isIOSMirrorActive(); };
    if (auto* router = context.memory->memoryRouter.get())
        services.processExchange = [router](const std::string& user, const std::string& assistant, const std::string& model) {
            router->processExchange(user, assistant, model, {}, {});
        };
    if (auto* stream = context.continuity->stream.get())
        services.appendContinuityEvent = [stream](const ContinuityMessage& event) {
            stream->append(memory::StreamStore::EventKind::message, event.channelKey, event.agentId, event.content,
                { { "role", event.role } });
        };
    services.distillConversationNow = [&brain](const Uuid& id) { brain.distillConversationNow(id); };
    return services;
}

} // namespace kiv::chat
