#include "KivBrain/Gateway/GatewayConnection.h"

#include "KivBrain/Gateway/ClientAddress.h"
#include "KivNet/ListeningSocket.h"
#include "KivBrain/Gateway/SocketCalls.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/KIVLog.h"
#include "KivText/LogText.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <future>
#include <unistd.h>

namespace kiv::brain {

namespace {

// Two network threads, as a minimal server has, each accepting from the one
// listening queue and serving what it accepted: reads, writes and the cheap
// answers never wait on each other's locks or wake-ups, and no connection is
// handed from one to the other; everything slow runs on the workers.
constexpr std::size_t networkThreadCount = 2;
// Unary routes that wait on a model, the disk or a child process each hold
// one; the cheap ones never reach the pool.
constexpr std::size_t workerThreadCount = 32;
constexpr std::size_t maxLoggedMethodBytes = 32;
constexpr std::size_t maxLoggedTargetBytes = 512;
constexpr int listenBacklog = 512;
constexpr auto acceptRetryDelay = std::chrono::milliseconds(50);
// Callers taken in one turn before the loop's other connections get theirs.
constexpr std::size_t acceptsPerTurn = 16;
// A caller taken at its handshake, over loopback or a near network, sends its
// request microseconds later: this long its loop looks for it on the spot
// rather than sleep and be woken for it. Only a lone caller is waited for.
constexpr std::chrono::microseconds loneHeadWait { 50 };

// The budget a gateway's limits set, or one sized from the process's
// descriptor limit when they leave the pool's size open.
net::ConnectionBudget::Settings budgetSettings(const ConnectionLimits& limits)
{
    if (limits.maxConnections == 0)
        return net::ConnectionBudget::sizedForProcess();
    net::ConnectionBudget::Settings settings;
    settings.descriptors = limits.maxConnections;
    settings.loopbackReserved = limits.loopbackReservedConnections;
    settings.perGroup = limits.maxConnectionsPerAddress;
    settings.overdraft = 0;
    settings.streamShare = limits.maxConnections;
    settings.streamShareEachGroup = limits.maxConnections;
    settings.stage = limits.maxConnections;
    settings.strangers = limits.maxConnections;
    settings.loopbackStrangers = limits.maxConnections;
    settings.eachDevice = limits.maxConnections;
    return settings;
}

bool isLoopbackBindHost(std::string_view bindHost)
{
    return bindHost == "127.0.0.1" || bindHost == "::1" || bindHost == "localhost";
}

} // namespace

std::vector<std::unique_ptr<GatewayCore::NetworkLoop>> GatewayCore::makeLoops()
{
    std::vector<std::unique_ptr<NetworkLoop>> loops;
    for (std::size_t i = 0; i < networkThreadCount; ++i)
        loops.push_back(std::make_unique<NetworkLoop>());
    return loops;
}

ConnectionDeadlines::ConnectionDeadlines(asio::io_context& io)
    : m_timer(io)
{
}

ConnectionDeadlines::Entry ConnectionDeadlines::add(Clock::time_point deadline, std::weak_ptr<GatewayConnection> connection)
{
    auto entry = m_entries.emplace(deadline, std::move(connection));
    arm();
    return entry;
}

void ConnectionDeadlines::move(Entry& entry, Clock::time_point deadline)
{
    if (entry->first == deadline)
        return;
    // The node moves, so no allocation is made for the new deadline.
    auto node = m_entries.extract(entry);
    node.key() = deadline;
    entry = m_entries.insert(std::move(node));
    arm();
}

void ConnectionDeadlines::remove(Entry entry)
{
    // The pending wait stays: it finds nothing due and waits for the next one.
    m_entries.erase(entry);
}

void ConnectionDeadlines::arm()
{
    if (m_entries.empty())
        return;
    const auto earliest = m_entries.begin()->first;
    if (earliest == Clock::time_point::max() || earliest >= m_armedFor)
        return;
    // Setting the expiry ends a pending wait, which then does nothing.
    m_armedFor = earliest;
    m_timer.expires_at(earliest);
    m_timer.async_wait([this](const boost::system::error_code& error) { onTimer(error); });
}

void ConnectionDeadlines::onTimer(const boost::system::error_code& error)
{
    if (error)
        return;
    m_armedFor = Clock::time_point::max();
    const auto now = Clock::now();
    while (!m_entries.empty() && m_entries.begin()->first <= now) {
        auto connection = m_entries.begin()->second.lock();
        m_entries.erase(m_entries.begin());
        if (connection)
            connection->onDeadline();
    }
    arm();
}

GatewayCore::GatewayCore(std::shared_ptr<const GatewayRequestHandler> handler, ConnectionLimits limits,
    std::function<void(std::string_view)> requestLog, bool logsOwnPolls)
    : m_limits(limits)
    , m_budget(std::make_shared<net::ConnectionBudget>(budgetSettings(limits),
          [](std::string_view warning) { base::KIVLog::warn(warning, "Gateway"); }))
    , m_handler(std::move(handler))
    , m_logWriter(requestLog ? nullptr : std::make_unique<RequestLogWriter>())
    , m_requestLog(requestLog ? std::move(requestLog) : [writer = m_logWriter.get()](std::string_view line) { writer->push(line); })
    , m_logsOwnPolls(logsOwnPolls)
    , m_loops(makeLoops())
    , m_workers(workerThreadCount)
{
    for (auto& loop : m_loops)
        loop->handler = m_handler.load();
    for (std::size_t i = 0; i < networkThreadCount; ++i)
        m_networkThreads.emplace_back([loop = m_loops[i].get()] { loop->io.run(); });
}

GatewayCore::~GatewayCore()
{
    stopListening();
    // Requests already handed to workers finish first; then the handler goes
    // while the network threads still run, so anything it owns that writes to
    // a connection (a streaming turn) can close that connection cleanly.
    m_workers.join();
    m_handler.store(nullptr);
    // The loops' copies come back to this thread, so that the handler goes
    // here and not on a network thread it may need.
    std::mutex copiesMutex;
    std::vector<std::shared_ptr<const GatewayRequestHandler>> copies;
    onEveryLoop([&](NetworkLoop& loop) {
        std::lock_guard lock(copiesMutex);
        copies.push_back(std::move(loop.handler));
    });
    copies.clear();
    for (auto& loop : m_loops) {
        loop->workGuard.reset();
        loop->io.stop();
    }
    for (auto& thread : m_networkThreads)
        thread.join();
}

// Only bodies past the unchecked size come here, a few at a time.
bool GatewayCore::holdBodyBytes(const std::string& group, std::size_t bytes, bool trusted)
{
    const auto total = m_limits.maxHeldBodyBytes;
    const auto perGroup = std::min(m_limits.maxHeldBodyBytesPerGroup, total);
    std::lock_guard lock(m_bodiesMutex);
    auto& ofGroup = m_bodyBytesPerGroup[group];
    const bool fitsGroup = bytes <= perGroup && ofGroup <= perGroup - bytes;
    const bool fitsTotal = trusted || (bytes <= total && m_untrustedBodyBytes <= total - bytes);
    if (!fitsGroup || !fitsTotal) {
        if (ofGroup == 0)
            m_bodyBytesPerGroup.erase(group);
        return false;
    }
    ofGroup += bytes;
    if (!trusted)
        m_untrustedBodyBytes += bytes;
    return true;
}

void GatewayCore::releaseBodyBytes(const std::string& group, std::size_t bytes, bool trusted)
{
    std::lock_guard lock(m_bodiesMutex);
    if (!trusted)
        m_untrustedBodyBytes -= std::min(m_untrustedBodyBytes, bytes);
    auto found = m_bodyBytesPerGroup.find(group);
    if (found == m_bodyBytesPerGroup.end())
        return;
    found->second -= std::min(found->second, bytes);
    if (found->second == 0)
        m_bodyBytesPerGroup.erase(found);
}

void GatewayCore::logRequestLine(std::string_view method, std::string_view target, std::string_view client, bool fromDesktop) const
{
    const std::string_view path = target.substr(0, target.find('?'));
    // The desktop asks some routes every few seconds: its lines would drown the rest.
    const bool quiet = fromDesktop;
    if (quiet && !m_logsOwnPolls)
        return;
    std::string line = base::logLinePrefix(quiet ? base::LogLevel::debug : base::LogLevel::info);
    line += "[Gateway] ";
    line += text::escapedForLog(text::boundedForLog(method, maxLoggedMethodBytes));
    line += ' ';
    line += text::escapedForLog(text::boundedForLog(path, maxLoggedTargetBytes));
    line += " from ";
    // The dual-stack socket names an IPv4 caller "::ffff:a.b.c.d": the line names it as people do.
    std::string_view shownClient = client;
    if (shownClient.starts_with("::ffff:") && shownClient.find('.') != std::string_view::npos)
        shownClient.remove_prefix(7);
    line += text::escapedForLog(shownClient);
    line += '\n';
    // An outside caller's lines past a rate are counted, not written: no
    // caller grows the log at the speed it sends.
    if (m_logWriter && !quiet)
        return m_logWriter->push(line, addressGroup(client));
    m_requestLog(line);
}

BrainExpected<std::uint16_t> GatewayCore::bind(const std::string& bindHost, std::uint16_t port)
{
    tcp::endpoint endpoint;
    boost::system::error_code notAnAddress;
    const auto address = asio::ip::make_address(bindHost, notAnAddress);
    // One address named is the only one listened on; 0.0.0.0 or :: (or a
    // name) is every interface, both families.
    const bool oneAddress = !notAnAddress && !address.is_unspecified();
    if (oneAddress)
        endpoint = tcp::endpoint(address, port);
    else if (isLoopbackBindHost(bindHost))
        endpoint = tcp::endpoint(asio::ip::address_v4::loopback(), port);
    else
        endpoint = tcp::endpoint(asio::ip::address_v6::any(), port);
    const bool dualStack = !oneAddress && endpoint.protocol() == tcp::v6() && !isLoopbackBindHost(bindHost);

    auto& first = m_loops.front()->acceptor;
    if (auto opened = openAcceptor(first, endpoint, dualStack); !opened) {
        boost::system::error_code ignored;
        first.close(ignored);
        if (opened.error() == asio::error::address_in_use)
            return std::unexpected(BrainError::portInUse(port));
        return std::unexpected(BrainError::listenerFailed(opened.error().message()));
    }
    boost::system::error_code error;
    const auto bound = first.local_endpoint(error).port();
    // The other loops accept from the same queue on copies of the socket, so
    // whichever loop is free takes the next caller, also while another
    // loop's thread waits for a processor.
    for (std::size_t i = 1; i < m_loops.size(); ++i) {
        // Not inherited: a child process must never keep the port open.
        base::FileDescriptor copy(::fcntl(first.native_handle(), F_DUPFD_CLOEXEC, 0));
        if (!copy.valid())
            continue;
        m_loops[i]->acceptor.assign(endpoint.protocol(), copy.get(), error);
        if (!error)
            copy.release();
    }
    m_boundPort = bound;
    m_bound = true;
    return bound;
}

BrainExpected<void> GatewayCore::listen()
{
    boost::system::error_code error;
    m_loops.front()->acceptor.listen(listenBacklog, error);
    if (error == asio::error::address_in_use)
        return std::unexpected(BrainError::portInUse(m_boundPort));
    if (error)
        return std::unexpected(BrainError::listenerFailed(error.message()));
    m_listening = true;
    for (auto& loop : m_loops)
        asio::post(loop->io, [this, loop = loop.get()] { acceptWaiting(*loop); });
    return {};
}

std::expected<void, boost::system::error_code> GatewayCore::openAcceptor(tcp::acceptor& acceptor, tcp::endpoint& endpoint, bool dualStack)
{
    auto error = net::bindListeningSocket(acceptor, endpoint, dualStack);
    // Callers are taken from the bare descriptor (and its copies, which share
    // the flag), so a take with none waiting must answer at once.
    if (!error)
        acceptor.non_blocking(true, error);
    // A caller is taken once its first bytes are in, so taking it reads its
    // request at once instead of waking a loop for the connection and again
    // for the request; one that sends nothing is taken after a second. The
    // accept pace lifts this while callers come one at a time.
    if (!error)
        acceptor.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_DEFER_ACCEPT>(1), error);
    if (error)
        return std::unexpected(error);
    return {};
}

void GatewayCore::stopListening()
{
    m_listening = false;
    if (!m_bound.exchange(false))
        return;
    onEveryLoop(closeAcceptor);
}

void GatewayCore::onEveryLoop(const std::function<void(NetworkLoop&)>& task)
{
    std::vector<std::promise<void>> done(m_loops.size());
    for (std::size_t i = 0; i < m_loops.size(); ++i) {
        asio::post(m_loops[i]->io, [&task, loop = m_loops[i].get(), &ran = done[i]] {
            task(*loop);
            ran.set_value();
        });
    }
    for (auto& ran : done)
        ran.get_future().wait();
}

void GatewayCore::closeAcceptor(NetworkLoop& loop)
{
    boost::system::error_code ignored;
    loop.acceptRetry.cancel();
    loop.acceptor.close(ignored);
}

// Takes the callers already waiting before waiting for more: the listener
// signals only new callers, so one left in the queue would wait for the next.
void GatewayCore::acceptWaiting(NetworkLoop& loop)
{
    if (!loop.acceptor.is_open())
        return;
    for (std::size_t taken = 0; taken < acceptsPerTurn; ++taken) {
        auto caller = acceptCaller(loop.acceptor.native_handle());
        if (caller) {
            serve(loop, std::move(caller->descriptor), caller->peer);
            continue;
        }
        if (caller.error() == asio::error::would_block) {
            if (taken > 0)
                setPace(loop, m_acceptPace.afterTurn(taken));
            return awaitCallers(loop);
        }
        // Out of descriptors or a similar passing condition: breathe, then go on.
        loop.acceptRetry.expires_after(acceptRetryDelay);
        loop.acceptRetry.async_wait([this, &loop](const boost::system::error_code& waitError) {
            if (!waitError)
                acceptWaiting(loop);
        });
        return;
    }
    setPace(loop, m_acceptPace.afterTurn(acceptsPerTurn));
    asio::post(loop.io, [this, &loop] { acceptWaiting(loop); });
}

// The listener's copies are one socket, so setting it on this loop's copy
// sets it for all; each loop touches only its own copy, which no other
// thread closes. The pace is read under the lock rather than taken from
// `change`, so two loops changing it at once leave the listener at the later.
void GatewayCore::setPace(NetworkLoop& loop, AcceptPace::Change change)
{
    if (change == AcceptPace::Change::none || !loop.acceptor.is_open())
        return;
    std::lock_guard lock(m_paceMutex);
    const int deferSeconds = m_acceptPace.prompt() ? 0 : 1;
    boost::system::error_code ignored;
    loop.acceptor.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_DEFER_ACCEPT>(deferSeconds), ignored);
}

// A lone caller taken at its handshake has its request looked for on the
// spot; one that comes while another's head is still on its way means
// callers crowd in, and the next ones are taken once their bytes are in.
std::chrono::microseconds GatewayCore::headWaitFor(NetworkLoop& loop)
{
    if (!m_acceptPace.prompt())
        return {};
    if (m_awaitingHeads.load(std::memory_order_relaxed) == 0)
        return loneHeadWait;
    setPace(loop, m_acceptPace.onOverlap());
    return {};
}

void GatewayCore::awaitCallers(NetworkLoop& loop)
{
    loop.acceptor.async_wait(tcp::acceptor::wait_read, [this, &loop](const boost::system::error_code& error) {
        if (error == asio::error::operation_aborted || !loop.acceptor.is_open())
            return;
        acceptWaiting(loop);
    });
}

void GatewayCore::serveRelayed(base::FileDescriptor plainEnd, const tcp::endpoint& caller, net::SharedHold hold)
{
    auto& loop = *m_loops[m_nextRelayLoop.fetch_add(1) % m_loops.size()];
    asio::post(loop.io, [this, &loop, plainEnd = std::make_shared<base::FileDescriptor>(std::move(plainEnd)), caller, hold = std::move(hold)]() mutable {
        if (loop.acceptor.is_open())
            serve(loop, std::move(*plainEnd), caller, std::move(hold));
    });
}

void GatewayCore::serve(NetworkLoop& loop, base::FileDescriptor descriptor, const tcp::endpoint& peer, net::SharedHold relayedHold)
{
    auto address = clientAddress(peer);
    // A relayed caller's address is the TLS port's peer, which grants nothing.
    const bool relayed = relayedHold != nullptr;
    const bool loopback = !relayed && isLoopbackAddress(address);
    ConnectionAdmission admission;
    if (relayed) {
        admission.hold = std::move(relayedHold);
    } else {
        // The plain port's loopback callers are the desktop and health
        // checks, which find a slot while a flood is still young.
        admission.hold = m_budget->admit(address, loopback, 1, true);
        if (!admission.hold)
            return;
        admission.headWait = headWaitFor(loop);
    }
    admission.headerDeadline = admission.hold->crowded() ? std::min(m_limits.crowdedHeaderDeadline, m_limits.headerDeadline) : m_limits.headerDeadline;
    admission.deadlines = &loop.deadlines;
    admission.handler = &loop.handler;
    auto connection = std::make_shared<GatewayConnection>(std::move(descriptor), peer.protocol(), loop.io, *this, std::move(address), loopback,
        std::move(admission), relayed ? peerEndpoint(peer) : std::nullopt);
    connection->start();
}

} // namespace kiv::brain
