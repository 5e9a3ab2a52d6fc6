#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace kiv::desktop {

// Where the desktop's own clients reach the brain's gateway: the port the
// program asked for until a running brain reports the one it bound (asking
// for 0 lets the system pick), then that one; and the host the gateway was
// told to listen on, "" until a brain runs. Read from any thread.
class GatewayAddress {
public:
    explicit GatewayAddress(std::uint16_t configured)
        : m_port(configured)
    {
    }

    std::uint16_t port() const { return m_port.load(); }
    // "http://<dial host>:<port>".
    std::string baseURL() const;
    void setBoundPort(std::uint16_t port) { m_port.store(port); }
    std::string listenHost() const;
    void setListenHost(std::string host);
    // The address the gateway answers on for this computer's callers, as
    // the running brain names it: 127.0.0.1 until then, and while it
    // listens on every interface.
    std::string dialHost() const;
    void setDialHost(std::string host);

    // The same reads for a client made before the brain runs, which keeps
    // them: this address outlives every client of the program.
    std::function<std::uint16_t()> portSource() const
    {
        return [this] { return port(); };
    }
    std::function<std::string()> baseURLSource() const
    {
        return [this] { return baseURL(); };
    }
    std::function<std::string()> listenHostSource() const
    {
        return [this] { return listenHost(); };
    }
    std::function<std::string()> dialHostSource() const
    {
        return [this] { return dialHost(); };
    }

private:
    std::atomic<std::uint16_t> m_port;
    mutable std::mutex m_hostLock;
    std::string m_listenHost;
    std::string m_dialHost { "127.0.0.1" };
};

// The address a client sends each request to, read as it sends: a path on
// the gateway as it then listens, or a fixed address.
class GatewayURL {
public:
    // A fixed address.
    GatewayURL(std::string fixed)
        : m_path(std::move(fixed))
    {
    }
    // `path` ("/v1/health", or "" for the base) on `gateway`, which outlives this.
    GatewayURL(const GatewayAddress& gateway, std::string path)
        : m_gateway(&gateway)
        , m_path(std::move(path))
    {
    }

    std::string text() const { return m_gateway ? m_gateway->baseURL() + m_path : m_path; }

private:
    const GatewayAddress* m_gateway { nullptr };
    std::string m_path;
};

} // namespace kiv::desktop
