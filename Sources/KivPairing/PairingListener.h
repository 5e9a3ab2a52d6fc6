#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivNet/ConnectionBudget.h"
#include "KivPairing/PairingCertificate.h"
#include "KivPairing/PairingLog.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kiv::pairing {

// The pairing side's own HTTPS port. It ends TLS and nothing else: each
// caller's plain bytes travel over a socket pair to the program's one HTTP
// reader, which reads, checks and answers them as it does the plain port's.
class PairingListener {
public:
    // A client gets this long for its handshake.
    static constexpr std::chrono::seconds handshakeDeadline { 30 };
    // A client that takes none of its answer's bytes for this long is gone.
    static constexpr std::chrono::seconds writeDeadline { 30 };
    // How long the closing words of TLS may take once the answer is out.
    static constexpr std::chrono::seconds shutdownDeadline { 5 };
    // Past this the wait for them may be ended for a newcomer: a live
    // client says them as soon as it has read its answer.
    static constexpr std::chrono::milliseconds shutdownGrace { 250 };
    // A relayed caller holds its connection and both ends of a socket pair.
    static constexpr std::size_t relayDescriptors = 3;
    // How long the acceptor rests when the process is out of descriptors.
    static constexpr std::chrono::milliseconds acceptRetryDelay { 50 };

    // Takes the plain end of a caller's connection once its handshake is
    // done, with the caller's address and its hold on the budget, which the
    // relay and the reader share until both have closed their descriptors;
    // the reader it reaches owns the plain end from then on. Called on one of
    // the listener's network threads, several callers at once.
    using Forward = std::function<void(base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller, net::SharedHold hold)>;

    struct Settings {
        std::string bindHost { "127.0.0.1" };
        // 0: any free port.
        std::uint16_t port { 0 };
        // Where `port` came from and where it is set, as a port held by
        // another program names them.
        std::string portOrigin { "kiv.pairing.tlsPort" };
        std::string portPlace { "kiv.pairing.tlsPort" };
        PairingCertificate identity;
        PairingLog log {};
        // The count the plain port's connections share; one of the
        // listener's own, sized for the process, when unset.
        std::shared_ptr<net::ConnectionBudget> budget {};
    };

    static Expected<std::unique_ptr<PairingListener>> start(Settings settings, Forward forward);
    ~PairingListener();
    PairingListener(const PairingListener&) = delete;
    PairingListener& operator=(const PairingListener&) = delete;

    std::uint16_t port() const;
    // Closes the port and every open connection.
    void stop();

    struct Core;

private:
    explicit PairingListener(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

} // namespace kiv::pairing
