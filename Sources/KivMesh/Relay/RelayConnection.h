#pragma once

#include "KivHttp/ProxyChoice.h"
#include "KivMesh/Relay/RelayWire.h"
#include "KivMesh/Transport/MeshIO.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// A relay's WebSocket address. Plain "ws://" reaches only this machine; any
// other host needs "wss://", whose certificate is checked as usual.
struct RelayURL {
    bool secure { false };
    // An IPv6 literal without its brackets.
    std::string host;
    std::uint16_t port { 0 };
    // The path and query, "/" when the URL has none.
    std::string target;

    static Expected<RelayURL> parse(std::string_view url);
    static bool isLoopbackHost(std::string_view host);
};

// One WebSocket connection to a relay, over TCP or TLS. Every call blocks the
// calling thread while the socket works on the mesh's event loop; one
// receiver at a time, and sends are written one after another.
class RelayConnection {
public:
    struct Message {
        enum class Kind {
            binary,
            text,
        };
        Kind kind;
        std::string data;
    };
    struct Options {
        // Checked addresses to connect to instead of resolving the host.
        std::vector<std::string> addresses;
        // A further authority to trust for wss:// besides the system's, for
        // a relay with a certificate of its own authority.
        std::string extraCertificateAuthorityPem;
        // Connecting, TLS and the WebSocket upgrade together.
        std::chrono::milliseconds openDeadline { std::chrono::seconds(15) };
        // A larger message from the relay fails the connection.
        std::size_t maxMessageBytes { 1024 * 1024 };
        // The proxy variables read as every outside call reads them: a
        // relay reached by its name goes through the proxy they name for
        // https:// (or http:// for ws://) with CONNECT, and the proxy
        // resolves the name. Checked addresses are the person's own
        // network and are reached straight.
        http::ProxyEnvironment proxies { http::ProxyEnvironment::process() };
    };
    enum class Ending {
        // A close frame with 1001 before the socket goes.
        goingAway,
        // The TCP connection dropped without a close frame, as 1006 reports.
        abort,
    };

    static RelayExpected<std::unique_ptr<RelayConnection>> open(std::shared_ptr<MeshIO> io, const RelayURL& url, const Options& options);

    virtual ~RelayConnection() = default;
    // One binary message.
    virtual RelayExpected<void> send(std::string_view bytes) = 0;
    // The next message; with a timeout, one that does not come in time fails
    // the connection.
    virtual RelayExpected<Message> receive(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Ends a waiting receive and send; later calls fail with `alreadyClosed`.
    virtual void close(Ending ending) = 0;
};

} // namespace kiv::mesh
