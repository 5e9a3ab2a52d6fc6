#include "KivBrain/Chat/ChatStreamRoute.h"

#include "KivBrain/Chat/ChatConnectionWriter.h"
#include "KivBrain/Chat/ChatTurnDriver.h"

#include <thread>

namespace kiv::brain::ChatStreamRoute {

void handleStream(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const StreamContext& context)
{
    ChatTurnServices services = context.services.chat;
    services.registry = context.services.agentRegistry;
    services.desktopMode = context.services.desktopMode;
    auto connection = StreamWriterConnection::create(std::move(writer));
    // A turn waits on models for minutes; it must not hold a gateway thread.
    std::thread([connection, services = std::move(services), body = request.body, remote = request.remoteEndpoint] {
        handle(connection, body, remote, services);
        connection->finish();
    }).detach();
}

} // namespace kiv::brain::ChatStreamRoute
