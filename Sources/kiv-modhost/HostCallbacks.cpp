/*
 * Turns C calls into frames written to the parent. Each exported function copies its arguments
 * into a ChildToParent message and hands it to post, which encodes it and sends it over the
 * connection last stored by setHostConnection. The returned code tells at which of these steps the
 * message stopped, or that it was sent.
 */
#include "HostCallbacks.h"

#include "KivModXPC/Frame.h"

#include <atomic>
#include <optional>

namespace kiv::modhost {

namespace {

std::atomic<modxpc::FramedFile*> g_connection { nullptr };

std::optional<std::string> text(const char* cText)
{
    if (!cText)
        return std::nullopt;
    return std::string(cText);
}

int32_t post(modxpc::ChildToParent message)
{
    // Loaded once, so the null check and the send use the same pointer even when another thread
    // changes g_connection in between. It is checked before encoding, so with no connection set
    // the answer is "no connection" whatever the message holds.
    auto* connection = g_connection.load();
    if (!connection)
        return KIV_MODHOST_POST_NO_CONNECTION;
    auto frame = modxpc::Frame::encode(message);
    if (!frame)
        return KIV_MODHOST_POST_NOT_ENCODABLE;
    if (!connection->send(*frame))
        return KIV_MODHOST_POST_WRITE_FAILED;
    return KIV_MODHOST_POST_SENT;
}

} // namespace

void setHostConnection(modxpc::FramedFile* connection)
{
    g_connection.store(connection);
}

} // namespace kiv::modhost

using kiv::modhost::post;
using kiv::modhost::text;
using kiv::modxpc::ChildToParent;

// A null text is a bad argument, like a message that cannot be encoded.
extern "C" int32_t kiv_modhost_post_surface_frame(const char* surfaceName, int32_t widthPx, int32_t heightPx,
    double scaleFactor, uint64_t generation)
{
    auto name = text(surfaceName);
    if (!name)
        return KIV_MODHOST_POST_NOT_ENCODABLE;
    return post({ ChildToParent::SurfaceFrame { *name, widthPx, heightPx, scaleFactor, generation } });
}

extern "C" int32_t kiv_modhost_post_event(const char* channel, const uint8_t* payload, int32_t payloadLen)
{
    auto name = text(channel);
    if (!name)
        return KIV_MODHOST_POST_NOT_ENCODABLE;
    std::string bytes;
    // A null payload or a length of zero or less sends the event with empty bytes and is no error.
    // The test also keeps a negative length from turning into a huge size_t in the cast.
    if (payload && payloadLen > 0)
        bytes.assign(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(payloadLen));
    return post({ ChildToParent::Event { *name, std::move(bytes) } });
}

extern "C" int32_t kiv_modhost_post_log(const char* level, const char* message)
{
    auto levelText = text(level);
    auto messageText = text(message);
    if (!levelText || !messageText)
        return KIV_MODHOST_POST_NOT_ENCODABLE;
    return post({ ChildToParent::Log { *levelText, *messageText } });
}

extern "C" int32_t kiv_modhost_post_layer_host_context(uint32_t contextId, int32_t widthPx, int32_t heightPx,
    double scaleFactor)
{
    return post({ ChildToParent::LayerHostContext { contextId, widthPx, heightPx, scaleFactor } });
}
