#pragma once

#include "KivMesh/Call/MediaPacket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

class MeshIO;

enum class CallLogLevel { info, warn, error };
using CallLogger = std::function<void(CallLogLevel, const std::string&)>;

// Which end of the call this transport is: each direction is sealed under
// its own key, so a packet reflected back to its sender does not open.
enum class CallRole { caller, callee };

// Carries one call's media as single UDP datagrams, each a 12-byte header
// and its payload sealed with AES-256-GCM; nothing goes out or is taken in
// clear. One side listens on a port the system picks, the other connects to
// it. Inbound audio and video pass through jitter buffers; screen frames go
// on at once. Sealing and opening run on a crypto thread, sockets, buffers
// and the media callbacks on a processing thread; a caller drives the sends
// from one thread at a time.
class CallTransport {
public:
    using LogLevel = CallLogLevel;
    using AudioCallback = std::function<void(const std::string& payload)>;
    using FrameCallback = std::function<void(const std::string& payload, bool isKeyframe)>;

    // The nonce and tag around each sealed packet.
    static constexpr std::size_t kSealOverhead = 28;
    static constexpr std::size_t kMaxDatagram = 65535 + MediaPacketHeader::size + kSealOverhead;

    explicit CallTransport(CallLogger logger = {});
    ~CallTransport();
    CallTransport(const CallTransport&) = delete;
    CallTransport& operator=(const CallTransport&) = delete;

    // Derives this end's sending and receiving keys from the call's shared
    // key; an empty key removes them.
    void setEncryptionKey(std::string_view sharedKey, CallRole role);

    // Binds to `peerHost` (IPv4 loopback when none) on a port of the
    // system's choosing; the port, or 0 when no listener came up. Waits at
    // most a second; not to be called from a media callback.
    int startListener(std::optional<std::string> peerHost = std::nullopt);
    void connect(const std::string& host, std::int64_t port);

    void sendAudio(std::string_view data);
    void sendVideo(std::string_view data, bool isKeyframe);
    void sendScreen(std::string_view data, bool isKeyframe);
    void stop();

    int localPort() const;
    double packetLossRatio() const;
    std::uint64_t bytesSent() const;
    std::uint64_t bytesReceived() const;

    void setOnAudioReceived(AudioCallback callback);
    void setOnVideoReceived(FrameCallback callback);
    void setOnScreenReceived(FrameCallback callback);

    // What the two threads share; defined with the implementation.
    struct State;

private:

    void send(MediaPacketType type, std::uint32_t& counter, std::string_view data, bool isKeyframe);

    std::shared_ptr<State> m_state;
    std::uint32_t m_audioSeq = 0;
    std::uint32_t m_videoSeq = 0;
    std::uint32_t m_screenSeq = 0;
    // Declared after the state, so their threads are joined before it goes.
    std::shared_ptr<MeshIO> m_processing;
    std::shared_ptr<MeshIO> m_crypto;
};

} // namespace kiv::mesh
