#include "KivBrain/Chat/Turn/ChatStreamRoute.h"

#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"

#include <stop_token>

namespace kiv::brain::chat {

namespace {

// The owner by address asks as this computer: its own callers on the plain
// port (the window, or a headless Kiv's own programs), never the TLS port's,
// and never a line the window relays for the phone, which is the phone's.
TaskOrigin lineOrigin(const StreamRequest& request)
{
    const bool here = request.loopbackCaller && !request.trust.relayedLine;
    return here ? TaskOrigin::inApp : TaskOrigin::remote;
}

} // namespace

void handleStream(const StreamRequest& request, std::shared_ptr<StreamWriter> writer, const ChatStreamServices& services)
{
    auto connection = StreamWriterConnection::create(std::move(writer));
    // A turn waits on models for minutes; it must not hold a gateway thread.
    // Stopping the brain closes the connection, which ends the turn at its
    // model's next chunk; the brain waits for that.
    const auto& shows = services.turn.showsProgramToken;
    const CallerToken token = shows && shows(request.trust.bearer) ? CallerToken::program : CallerToken::none;
    const TurnCaller caller { token, lineOrigin(request) };
    bool started = services.turns && services.turns->spawn(
        [connection, turn = services.turn, body = request.body, remote = request.remoteEndpoint, caller](std::stop_token stop) {
            std::stop_callback closeOnStop(stop, [&connection] { connection->close(); });
            handle(connection, body, remote, caller, turn);
            connection->finish();
        });
    if (!started)
        connection->close();
}

} // namespace kiv::brain::chat
