#include "KivTestSupport/FakeRelayServer.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivMesh/Relay/RelayByteStream.h"
#include "KivTestSupport/TestCertificate.h"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace kiv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

namespace {

constexpr std::size_t kNodeIDLength = 32;
// A longer message makes the read in run() fail, which ends that connection.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The relay's own check of a sign-in: the key's node id and the signature
// over "kiv-relay-auth-v1|<node>|<ts>|<nonce>".
std::optional<std::string> refusalOf(const nlohmann::json& auth)
{
    // The types are checked first so that the get calls below cannot throw. Text that did not
    // parse as JSON ends here as well.
    if (!auth.is_object() || !auth.contains("node_id") || !auth["node_id"].is_string() || !auth.contains("sign_pub")
        || !auth["sign_pub"].is_string() || !auth.contains("ts") || !auth["ts"].is_number_integer() || !auth.contains("nonce")
        || !auth["nonce"].is_string() || !auth.contains("sig") || !auth["sig"].is_string())
        return "malformed";
    const auto nodeID = auth["node_id"].get<std::string>();
    const auto key = base::hexDecode(auth["sign_pub"].get<std::string>());
    const auto signature = base::hexDecode(auth["sig"].get<std::string>());
    // A node id is the first 32 hex digits of the public key's hash, so a key can sign in under
    // its own id alone. Case does not matter here, but the signed text below takes the id exactly
    // as it was sent.
    if (!key || base::sha256Hex(*key).substr(0, kNodeIDLength) != lowercased(nodeID))
        return "node_id_mismatch";
    const auto signedText = "kiv-relay-auth-v1|" + nodeID + "|" + std::to_string(auth["ts"].get<std::int64_t>()) + "|" + auth["nonce"].get<std::string>();
    if (!signature || !base::ed25519::verify(*key, *signature, signedText))
        return "signature_invalid";
    return std::nullopt;
}

} // namespace

struct FakeRelayServer::Impl {
    struct Client {
        virtual ~Client() = default;
        virtual void enqueue(std::string message, bool text) = 0;
        virtual void drop() = 0;
        int serial { 0 };
    };

    // Held by `clients` and by its own running coroutines, so a connection taken out of the maps
    // lives on until its last read or write has ended.
    struct Connection final : Client, std::enable_shared_from_this<Connection> {
        Connection(Impl& relay, tcp::socket socket, asio::ssl::context* tls)
            : relay(relay)
            , ws(std::move(socket), tls)
        {
        }

        // A WebSocket stream allows one write at a time, so messages queue up and a single drain
        // sends them in order. `writing` is set before the coroutine is spawned, so a message
        // queued in the meantime does not start a second one.
        void enqueue(std::string message, bool text) override
        {
            outbox.emplace_back(std::move(message), text);
            if (writing)
                return;
            writing = true;
            asio::co_spawn(relay.io, drain(this->shared_from_this()), asio::detached);
        }

        static awaitable<void> drain(std::shared_ptr<Connection> self)
        {
            try {
                while (!self->outbox.empty()) {
                    // Moved into the coroutine's frame, because the buffer must stay valid until
                    // the write completes, after the entry has left the queue.
                    auto [message, text] = std::move(self->outbox.front());
                    self->outbox.pop_front();
                    self->ws.text(text);
                    co_await self->ws.async_write(asio::buffer(message), use_awaitable);
                }
            } catch (const std::exception&) {
                self->outbox.clear();
            }
            // Nothing suspends between finding the queue empty and this line, so no message can
            // slip in on the loop's thread and be left unsent.
            self->writing = false;
        }

        // Cuts the TCP connection without a WebSocket close, so the client sees a lost link.
        // `clients` is not changed here: the read in run() fails later and left() removes the
        // entry, which lets callers loop over the map while dropping.
        void drop() override
        {
            boost::system::error_code ignored;
            ws.next_layer().tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
            ws.next_layer().tcp().socket().close(ignored);
        }

        awaitable<void> run()
        {
            auto self = this->shared_from_this();
            try {
                co_await ws.next_layer().async_secure(asio::ssl::stream_base::server, use_awaitable);
                ws.read_message_max(kMaxMessageBytes);
                co_await ws.async_accept(use_awaitable);
                while (true) {
                    beast::flat_buffer buffer;
                    co_await ws.async_read(buffer, use_awaitable);
                    relay.received(self, beast::buffers_to_string(buffer.data()));
                }
            } catch (const boost::system::system_error& error) {
                // Set when the peer ended with a WebSocket close handshake. A cut connection fails
                // with another error and adds no close code.
                if (error.code() == websocket::error::closed)
                    relay.closedWith(static_cast<int>(ws.reason().code));
            } catch (const std::exception&) {
            }
            relay.left(self);
        }

        Impl& relay;
        websocket::stream<mesh::RelayByteStream> ws;
        std::deque<std::pair<std::string, bool>> outbox;
        bool writing { false };
        std::optional<std::string> nodeID;
    };

    explicit Impl(Transport transport);
    ~Impl();

    awaitable<void> acceptLoop();
    // Everything below runs on the relay's one thread.
    void received(const std::shared_ptr<Client>& client, std::string message);
    void signIn(const std::shared_ptr<Client>& client, const nlohmann::json& auth);
    void forward(std::string message);
    void left(const std::shared_ptr<Client>& client);
    void closedWith(int code);
    template <typename F>
    auto onLoop(F work) -> decltype(work());
    // The version changes under the mutex, so a waiter cannot check it and then sleep through the
    // notification.
    void changed()
    {
        {
            std::lock_guard lock(mutex);
            ++version;
        }
        updated.notify_all();
    }

    Transport transport;
    TestCertificate certificate;
    asio::ssl::context tls { asio::ssl::context::tls_server };
    asio::io_context io;
    tcp::acceptor acceptor { io };
    std::uint16_t port { 0 };

    // Loop state.
    int accepted { 0 };
    // The node id is empty until a sign-in succeeds; received() reads it to tell a sign-in from a
    // message to forward.
    std::map<std::shared_ptr<Client>, std::optional<std::string>> clients;
    std::map<std::string, std::shared_ptr<Client>> signedIn;

    mutable std::mutex mutex;
    mutable std::condition_variable updated;
    std::uint64_t version { 0 };
    std::deque<SignInAnswer> script;
    ForwardFilter filter;
    std::vector<nlohmann::json> auths;
    std::vector<std::string> forwardsSeen;
    std::vector<int> closeCodes;
    std::vector<std::string> signedInIDs;

    std::thread thread;
};

FakeRelayServer::Impl::Impl(Transport transport)
    : transport(transport)
{
    if (transport == Transport::tls) {
        certificate = makeSelfSignedCertificate();
        tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
        tls.use_private_key(asio::buffer(certificate.privateKeyPem), asio::ssl::context::pem);
    }
    // Port 0 lets the system pick a free one, read back below for url(). The socket listens before
    // the constructor returns, so a client may connect at once.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    asio::co_spawn(io, acceptLoop(), asio::detached);
    thread = std::thread([this] { io.run(); });
}

FakeRelayServer::Impl::~Impl()
{
    onLoop([this] {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        for (auto& [client, nodeID] : clients)
            client->drop();
        return 0;
    });
    // Makes run() return even while coroutines are waiting; without it join() could wait on them.
    io.stop();
    thread.join();
}

// Runs `work` on the relay's thread and waits for its result, or rethrows what it threw. Must not
// be called on that thread itself, for instance from a forward filter: it would wait for work that
// cannot start.
template <typename F>
auto FakeRelayServer::Impl::onLoop(F work) -> decltype(work())
{
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    asio::post(io, [&task] { task(); });
    return result.get();
}

awaitable<void> FakeRelayServer::Impl::acceptLoop()
{
    try {
        while (true) {
            tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
            socket.set_option(tcp::no_delay(true));
            auto connection = std::make_shared<Connection>(*this, std::move(socket), transport == Transport::tls ? &tls : nullptr);
            connection->serial = ++accepted;
            clients[connection] = std::nullopt;
            asio::co_spawn(io, connection->run(), asio::detached);
        }
    } catch (const std::exception&) {
        // The acceptor closes when the relay stops.
    }
}

void FakeRelayServer::Impl::received(const std::shared_ptr<Client>& client, std::string message)
{
    auto found = clients.find(client);
    if (found == clients.end())
        return;
    // A client whose sign-in was refused or left unanswered still has no id, so its next message
    // is judged as a new sign-in.
    if (!found->second) {
        auto auth = nlohmann::json::parse(message, nullptr, false);
        {
            std::lock_guard lock(mutex);
            auths.push_back(auth);
            // The serial goes into the recorded copy; signIn gets the message as it came.
            if (auths.back().is_object())
                auths.back()["connection"] = client->serial;
        }
        changed();
        signIn(client, auth);
        return;
    }
    forward(std::move(message));
}

void FakeRelayServer::Impl::signIn(const std::shared_ptr<Client>& client, const nlohmann::json& auth)
{
    std::optional<SignInAnswer> scripted;
    {
        std::lock_guard lock(mutex);
        // A sign-in uses up one scripted answer even when it is malformed. With none left, the
        // relay's own check decides.
        if (!script.empty()) {
            scripted = script.front();
            script.pop_front();
        }
    }
    if (scripted && scripted->action == SignInAnswer::Action::silence)
        return;
    auto refusal = refusalOf(auth);
    bool ok = !refusal;
    std::optional<std::string> reason = refusal;
    bool asText = false;
    if (scripted) {
        // A script can refuse a good sign-in but not accept a bad one: a scripted ok with a wrong
        // signature still answers false, with "signature_invalid".
        ok = scripted->ok && ok;
        reason = scripted->ok ? reason : scripted->reason;
        asText = scripted->asText;
    }
    nlohmann::json result { { "kind", "relay-auth-result" }, { "ok", ok } };
    if (reason && !ok)
        result["reason"] = *reason;
    // Queued before the client is registered, so the result goes out ahead of any forwarded
    // message.
    client->enqueue(result.dump(), asText);
    if (!ok)
        return;
    const auto nodeID = lowercased(auth["node_id"].get<std::string>());
    // The newest sign-in under an id wins. Clearing the older connection's id keeps its left()
    // away from the entry that now belongs to the new one.
    if (auto earlier = signedIn.find(nodeID); earlier != signedIn.end() && earlier->second != client) {
        earlier->second->drop();
        clients[earlier->second] = std::nullopt;
    }
    clients[client] = nodeID;
    signedIn[nodeID] = client;
    {
        std::lock_guard lock(mutex);
        signedInIDs.clear();
        for (const auto& [id, who] : signedIn)
            signedInIDs.push_back(id);
    }
    changed();
}

void FakeRelayServer::Impl::forward(std::string message)
{
    ForwardFilter current;
    {
        std::lock_guard lock(mutex);
        // Recorded before the address is looked at, so forwards() also lists messages that reach
        // nobody.
        forwardsSeen.push_back(message);
        // Copied so that the filter runs without the mutex and may call accessors that lock it.
        current = filter;
    }
    changed();
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("to") || !parsed["to"].is_string())
        return;
    auto target = signedIn.find(lowercased(parsed["to"].get<std::string>()));
    if (target == signedIn.end())
        return;
    std::optional<std::string> passed = std::move(message);
    // The target is already chosen, so a filter that rewrites "to" does not change who gets the
    // message. If it returns no value, the message is dropped.
    if (current)
        passed = current(*passed);
    if (passed)
        target->second->enqueue(std::move(*passed), false);
}

void FakeRelayServer::Impl::left(const std::shared_ptr<Client>& client)
{
    auto found = clients.find(client);
    if (found == clients.end())
        return;
    if (found->second) {
        auto registered = signedIn.find(*found->second);
        // When A and then B sign in under one id, A's leaving must not remove B's entry.
        if (registered != signedIn.end() && registered->second == client)
            signedIn.erase(registered);
    }
    clients.erase(found);
    {
        std::lock_guard lock(mutex);
        signedInIDs.clear();
        for (const auto& [id, who] : signedIn)
            signedInIDs.push_back(id);
    }
    changed();
}

void FakeRelayServer::Impl::closedWith(int code)
{
    {
        std::lock_guard lock(mutex);
        closeCodes.push_back(code);
    }
    changed();
}

FakeRelayServer::FakeRelayServer(Transport transport)
    : m_impl(std::make_unique<Impl>(transport))
{
}

FakeRelayServer::~FakeRelayServer() = default;

std::string FakeRelayServer::url() const
{
    return std::string(m_impl->transport == Transport::tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(m_impl->port) + "/relay";
}

std::string FakeRelayServer::certificatePem() const { return m_impl->certificate.certificatePem; }

void FakeRelayServer::scriptSignIns(std::vector<SignInAnswer> answers)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->script.insert(m_impl->script.end(), answers.begin(), answers.end());
}

// A forward already under way keeps the filter it copied; later ones use the new one.
void FakeRelayServer::setForwardFilter(ForwardFilter filter)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->filter = std::move(filter);
}

std::vector<nlohmann::json> FakeRelayServer::signIns() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->auths;
}

std::vector<std::string> FakeRelayServer::forwards() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->forwardsSeen;
}

std::vector<int> FakeRelayServer::closeCodes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closeCodes;
}

// Answers from the copied ids, so it does not wait for the loop and suits a waitUntil condition.
// Upper and lower case count as the same.
bool FakeRelayServer::isSignedIn(std::string_view nodeID) const
{
    std::lock_guard lock(m_impl->mutex);
    return std::find(m_impl->signedInIDs.begin(), m_impl->signedInIDs.end(), lowercased(nodeID)) != m_impl->signedInIDs.end();
}

// True means the message was queued, not that the client has read it. It goes past the filter and
// is not listed in forwards().
bool FakeRelayServer::deliver(std::string_view nodeID, std::string message)
{
    return m_impl->onLoop([this, nodeID = lowercased(nodeID), message = std::move(message)]() mutable {
        auto target = m_impl->signedIn.find(nodeID);
        if (target == m_impl->signedIn.end())
            return false;
        target->second->enqueue(std::move(message), false);
        return true;
    });
}

// The relay goes on listening, so clients may reconnect. The entries go later, as each run() ends,
// so isSignedIn can still be true on return.
void FakeRelayServer::dropConnections()
{
    m_impl->onLoop([this] {
        for (auto& [client, nodeID] : m_impl->clients)
            client->drop();
        return 0;
    });
}

bool FakeRelayServer::waitUntil(const std::function<bool(const FakeRelayServer&)>& condition, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::uint64_t seen = 0;
        {
            // Read before the condition is tried: a change that comes while it runs makes the
            // version differ from `seen`, and the wait below returns at once.
            std::lock_guard lock(m_impl->mutex);
            seen = m_impl->version;
        }
        // Called without the mutex, which the accessors lock themselves.
        if (condition(*this))
            return true;
        std::unique_lock lock(m_impl->mutex);
        // At the deadline the condition gets one last try. Waking depends on changed(), so a
        // condition should rest on sign-ins, forwards, close codes or who is signed in.
        if (!m_impl->updated.wait_until(lock, deadline, [&] { return m_impl->version != seen; }))
            return condition(*this);
    }
}

} // namespace kiv::test
