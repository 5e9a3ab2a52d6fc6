/*
 * Runs one session with the parent: a handshake first, then two threads joined by m_queue.
 * readFrames decodes what arrives and queues it; handleMessages takes one message at a time,
 * passes it to m_child and answers the requests. greet must have succeeded before serve is called,
 * because both read from m_framed and the reader thread takes it over. Either thread can end the
 * session through m_requestExit.
 */
#include "ModHost.h"

#include "HostCallbacks.h"
#include "KivModXPC/Frame.h"
#include "KivModXPC/Kit.h"

#include <fmt/format.h>

namespace kiv::modhost {

namespace {

using modxpc::ChildToParent;
using modxpc::Frame;
using modxpc::ParentToChild;

constexpr std::string_view kParentCaseNames[] = {
    "loadMod", "invoke", "shutdown", "handshakeAck", "requestResult", "renderSize", "input",
};

// Logs the encoded frame without its first four bytes. A message that cannot be encoded is named
// by its variant index instead, so kParentCaseNames must keep the order and number of the
// alternatives in ParentToChild.
std::string describe(const ParentToChild& message)
{
    auto frame = Frame::encode(message);
    if (frame)
        return frame->substr(4);
    return std::string(kParentCaseNames[message.value.index()]);
}

} // namespace

ModHost::ModHost(std::string_view modId, base::FileDescriptor socket, ExitRequest requestExit)
    : m_log(modId)
    , m_framed(std::move(socket))
    , m_requestExit(std::move(requestExit))
{
    setHostConnection(&m_framed);
}

ModHost::~ModHost()
{
    // Posts are turned away before the socket closes. The jthread members join only after this
    // body, when they are destroyed, so the queue has to be closed by then for handleMessages to
    // leave its loop.
    setHostConnection(nullptr);
    m_queue.close();
    m_framed.close();
}

std::optional<int> ModHost::greet()
{
    auto handshake = Frame::encode(ChildToParent { ChildToParent::Handshake { std::string(modxpc::KivModXPCKit::version) } });
    // A failed encoding is carried on as if the send had failed, so both end in the same log line
    // and exit status.
    auto sent = handshake ? m_framed.send(*handshake) : std::unexpected(handshake.error());
    if (!sent) {
        m_log.line(fmt::format("fatal: send handshake: {}", sent.error().description()));
        return kExitHandshakeNotSent;
    }
    auto body = m_framed.recv();
    if (!body) {
        m_log.line(fmt::format("fatal: handshake: {}", body.error().description()));
        return kExitHandshakeUnread;
    }
    // recv answers in two layers: the outer one holds an error, and an empty inner one means that
    // the parent closed the connection.
    if (!*body) {
        m_log.line("fatal: parent closed before handshake ack");
        return kExitHandshakeUnread;
    }
    auto answer = Frame::decode<ParentToChild>(**body);
    if (!answer) {
        m_log.line(fmt::format("fatal: handshake: {}", answer.error().description()));
        return kExitHandshakeUnread;
    }
    const auto* ack = std::get_if<ParentToChild::HandshakeAck>(&answer->value);
    if (!ack) {
        m_log.line(fmt::format("fatal: unexpected pre-ack message: {}", describe(*answer)));
        return kExitHandshakeRefused;
    }
    if (!ack->accepted) {
        m_log.line(fmt::format("fatal: parent rejected handshake: {}", ack->reason.value_or("<no reason>")));
        return kExitHandshakeRefused;
    }
    m_log.line("ready");
    return std::nullopt;
}

void ModHost::serve()
{
    m_worker = std::jthread([this] { handleMessages(); });
    m_reader = std::jthread([this] { readFrames(); });
}

void ModHost::readFrames()
{
    while (true) {
        auto body = m_framed.recv();
        if (!body) {
            m_log.line(fmt::format("recv error: {}", body.error().description()));
            m_requestExit(kExitNormal);
            return;
        }
        if (!*body) {
            m_requestExit(kExitNormal);
            return;
        }
        auto message = Frame::decode<ParentToChild>(**body);
        if (!message) {
            m_log.line(fmt::format("decode error: {}", message.error().description()));
            // A frame that cannot be decoded costs only that message; the session goes on with the
            // next frame.
            continue;
        }
        switch (m_queue.submit(std::move(*message))) {
        case WorkQueue::Submitted::droppedFirstOfBurst:
            m_log.line(fmt::format("input dropped: {} messages wait for the module", m_queue.waiting()));
            break;
        case WorkQueue::Submitted::closed:
            return;
        case WorkQueue::Submitted::queued:
        case WorkQueue::Submitted::dropped:
            break;
        }
    }
}

void ModHost::handleMessages()
{
    while (auto message = m_queue.next()) {
        if (!handle(*message)) {
            // Once closed, the queue answers a further request with closed, which ends readFrames
            // as well.
            m_queue.close();
            return;
        }
    }
}

void ModHost::reply(const ChildToParent& message)
{
    auto frame = Frame::encode(message);
    if (frame)
        (void)m_framed.send(*frame);
}

// A kind without a branch here, such as a second HandshakeAck, is ignored and the thread goes on.
bool ModHost::handle(const ParentToChild& message)
{
    if (const auto* load = std::get_if<ParentToChild::LoadMod>(&message.value)) {
        auto result = m_child.loadMod(load->dylibPath, load->entryPoint);
        reply({ ChildToParent::LoadModResult { load->reqId, result.ok, result.error } });
    } else if (const auto* invoke = std::get_if<ParentToChild::Invoke>(&message.value)) {
        auto result = m_child.invoke(invoke->channel, invoke->payload);
        // Encoded here and not through reply, because the error is needed: a result that is too
        // large is replaced by a short one with the same reqId, no payload and the size in its
        // error text.
        auto frame = Frame::encode(ChildToParent { ChildToParent::InvokeResult { invoke->reqId, std::move(result.payload), std::move(result.error) } });
        // The caller would wait for ever on a reply that cannot travel.
        if (!frame && frame.error().kind == modxpc::WireError::Kind::messageTooLarge)
            frame = Frame::encode(ChildToParent { ChildToParent::InvokeResult {
                invoke->reqId, std::nullopt, fmt::format("reply exceeds frame cap ({} bytes)", frame.error().byteCount) } });
        if (frame)
            (void)m_framed.send(*frame);
    } else if (const auto* shutdown = std::get_if<ParentToChild::Shutdown>(&message.value)) {
        // The acknowledgement has to go out before the close, since nothing can be sent
        // afterwards.
        reply({ ChildToParent::ShutdownAck { shutdown->reqId } });
        m_framed.close();
        m_requestExit(kExitNormal);
        return false;
    } else if (const auto* size = std::get_if<ParentToChild::RenderSize>(&message.value)) {
        m_child.setRenderSize({ size->widthPx, size->heightPx, size->scaleFactor });
    } else if (const auto* input = std::get_if<ParentToChild::Input>(&message.value)) {
        m_child.deliverInput(input->event);
    }
    return true;
}

} // namespace kiv::modhost
