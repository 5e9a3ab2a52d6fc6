/*
 * Builds the set of callbacks a chat session uses from the services the brain hosts. Each optional
 * service is tested once here, and its callback is set only when the pointer is there, so a
 * session must check a callback before calling it. Distillation goes to the brain itself and is
 * always set.
 */
#include "KivChat/BrainChatServices.h"

#include "KivBrain/Brain.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBase/KIVLog.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Stream/StreamStore.h"

namespace kiv::chat {

ChatTurnServices chatTurnServices(brain::Brain& brain)
{
    auto hosted = brain.hostedServices();
    ChatTurnServices services;
    services.turnEvents = hosted.turnEvents;
    services.keptTurns.emplace(hosted.dataDirectory);
    if (services.turnEvents) {
        // The callbacks copy the directory and the raw pointers because `hosted` ends with this
        // function; the pointers do not extend the life of what they point to.
        auto directory = hosted.dataDirectory;
        auto* bus = services.turnEvents;
        services.openConversationStore = [directory, bus] {
            return conversation::ConversationStore::create(directory, conversation::StoreOptions { .bus = bus });
        };
    }
    if (auto* desktop = hosted.desktopMode)
        services.isIOSMirrorActive = [desktop] { return desktop->isIOSMirrorActive(); };
    if (auto* router = hosted.memoryRouter)
        services.processExchange = [router](const std::string& user, const std::string& assistant, const std::string& model) {
            router->processExchange(user, assistant, model, {}, {});
        };
    if (auto* stream = hosted.continuityStream)
        services.appendContinuityEvent = [stream](const ContinuityMessage& event) {
            auto appended = stream->append(memory::StreamStore::EventKind::message, event.channelKey, event.agentId, event.content,
                { { "role", event.role } });
            // A failed append is logged and not passed on, so the caller gets no sign of it.
            if (!appended)
                base::KIVLog::warn("the chat's event was not stored in the event stream: " + appended.error().error() + "; "
                        + appended.error().fix("backups/memory"),
                    "Chat");
        };
    services.distillConversationNow = [&brain](const Uuid& id) { brain.distillConversationNow(id); };
    return services;
}

} // namespace kiv::chat
