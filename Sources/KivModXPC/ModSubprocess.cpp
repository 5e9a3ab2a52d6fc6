/*
 * Runs one module host as a child process and exchanges framed messages with it over a socket
 * pair. launch() starts the child and two threads, one reading and dispatching frames, the other
 * waiting for the process to end. spawn(), invoke(), terminate() and waitForTermination() sleep on
 * m_changed until one of those threads alters the state that m_mutex guards. The lifecycle
 * normally runs through handshaking, ready, terminating and terminated, and invoke() works in
 * ready alone. Frames are sent with the mutex released, so a slow write does not hold up the other
 * threads.
 */
#include "KivModXPC/ModSubprocess.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivModXPC/Frame.h"
#include "KivModXPC/SurfaceTransport.h"
#include "KivModXPC/Kit.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::modxpc {

namespace {

// The host must not see the application's provider keys or gateway token.
// It follows the program's choice of running the web engine without its
// sandbox, which the engine refuses to root otherwise.
constexpr std::string_view kInheritedNames[] = { "PATH", "HOME", "LANG", "DISPLAY", "WAYLAND_DISPLAY", "KIV_DATA_DIR", "QTWEBENGINE_DISABLE_SANDBOX" };
// Names in the list above must match whole, these by their start: LC_ALL passes here, while
// LANGUAGE matches neither LANG nor a prefix.
constexpr std::string_view kInheritedPrefixes[] = { "LC_", "XDG_" };
constexpr std::string_view kSecretSuffixes[] = { "_API_KEY", "_TOKEN", "_SECRET" };

// The id becomes part of the log file name and an argument of the host, so a slash must not get
// through. The pattern demands at least one character, which is what makes front() valid after the
// && .
bool validModuleID(const std::string& id)
{
    static const std::regex pattern("^[A-Za-z0-9._-]{1,128}$");
    return std::regex_match(id, pattern) && id.front() != '.';
}

bool inherited(std::string_view name)
{
    return std::ranges::find(kInheritedNames, name) != std::end(kInheritedNames)
        || std::ranges::any_of(kInheritedPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool looksSecret(std::string_view name)
{
    return std::ranges::any_of(kSecretSuffixes, [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// Later steps win: an extra entry replaces an inherited one of the same name, and the platform
// plugin is set last so that no extra entry can change it.
std::map<std::string, std::string> hostEnvironment(const std::map<std::string, std::string>& extra)
{
    auto environment = base::environmentVariables(inherited);
    for (const auto& [name, value] : extra) {
        // The inherited names come from a fixed list, so the suffix test is needed just for the
        // caller's extras. FOO_TOKEN is skipped with a warning that shows its name but not its
        // value.
        if (looksSecret(name)) {
            base::KIVLog::warn(fmt::format("refused environment entry {} for the module host", name), "ModSubprocess");
            continue;
        }
        environment[name] = value;
    }
    environment["QT_QPA_PLATFORM"] = "offscreen";
    return environment;
}

// modhost-<id>.log, emptied at every spawn; nothing when it cannot be opened.
base::FileDescriptor openLogFile(const SpawnConfig& config)
{
    if (config.logDirectory.empty())
        return {};
    // A failure here is not reported, because the open below then fails too and launch() sends the
    // output to nowhere instead.
    std::error_code ignored;
    std::filesystem::create_directories(config.logDirectory, ignored);
    ::chmod(config.logDirectory.c_str(), 0700);
    auto path = fmt::format("{}/modhost-{}.log", config.logDirectory, config.modId);
    // O_NOFOLLOW makes the open fail when the log name is a symbolic link, so the truncation
    // cannot hit the link's target. The 0600 mode counts only when the file is created.
    return base::FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// The line that says a host ended on its own, and what becomes of it.
std::string unaskedEndLine(const SpawnConfig& config, const TerminationReason& reason)
{
    auto how = reason.kind == TerminationReason::Kind::crashed ? fmt::format("was killed by signal {} ({})", reason.code, ::strsignal(reason.code))
                                                               : fmt::format("exited with status {}", reason.code);
    auto log = config.logDirectory.empty() ? std::string() : fmt::format(" Its output is in {}/modhost-{}.log.", config.logDirectory, config.modId);
    return fmt::format("The module host (kiv-modhost) of {} {} while it ran; Kiv runs on without the module until it is opened again.{}", config.modId,
        how, log);
}

// Signal 9 becomes crashed with code 9 and exit status 3 becomes exitedAbnormal with code 3.
// Status 0 counts as requested even if nobody asked for the end, so processDidTerminate logs no
// error for it.
TerminationReason reasonFor(const process::ExitStatus& status)
{
    if (status.kind == process::ExitStatus::Kind::Signaled)
        return { TerminationReason::Kind::crashed, status.code, {} };
    if (status.code != 0)
        return { TerminationReason::Kind::exitedAbnormal, status.code, {} };
    return { TerminationReason::Kind::requested, 0, {} };
}

// Names the message for the debug log with a channel or number to tell it apart, and leaves
// payloads out. The last branch takes whatever no test above names, so a new alternative needs its
// own branch or it is logged as farewell.
std::string dispatchLabel(const ChildToParent& message)
{
    using C = ChildToParent;
    return std::visit(
        [](const auto& m) -> std::string {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, C::Handshake>)
                return "handshake";
            else if constexpr (std::is_same_v<T, C::LoadModResult>)
                return "loadModResult";
            else if constexpr (std::is_same_v<T, C::InvokeResult>)
                return "invokeResult";
            else if constexpr (std::is_same_v<T, C::ShutdownAck>)
                return "shutdownAck";
            else if constexpr (std::is_same_v<T, C::Log>)
                return "log";
            else if constexpr (std::is_same_v<T, C::Event>)
                return fmt::format("event({})", m.channel);
            else if constexpr (std::is_same_v<T, C::Request>)
                return fmt::format("request({})", m.channel);
            else if constexpr (std::is_same_v<T, C::SurfaceFrame>)
                return fmt::format("surfaceFrame({})", m.generation);
            else if constexpr (std::is_same_v<T, C::LayerHostContext>)
                return fmt::format("layerHostContext({})", m.contextId);
            else
                return "farewell";
        },
        message.value);
}

SpawnError channelError(std::string text)
{
    return { SpawnError::Kind::channel, std::move(text), {} };
}

} // namespace

ModSubprocess::ModSubprocess(SpawnConfig config)
    : m_config(std::move(config))
    , m_stopEvent(::eventfd(0, EFD_CLOEXEC))
{
}

// Both threads use this object, so they are stopped and joined before any member goes away.
ModSubprocess::~ModSubprocess()
{
    // Wakes awaitProcessEnd, which may be in a poll without a timeout.
    if (m_stopEvent.valid()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stopEvent.get(), &one, sizeof one);
    }
    // The reader may be blocked in recv, and joining it first would wait for a host that has
    // nothing to say.
    if (auto framed = connection())
        framed->close();
    // Assigning an empty jthread joins the old one. The mutex must be free here, since both
    // threads take it on their way out.
    m_reader = {};
    m_reaper = {};
    std::unique_lock lock(m_mutex);
    // Taken out under the lock but destroyed after it is released, because ending the child can
    // last as long as its grace period. The pid is read first, as the surface names are found by
    // it.
    auto process = std::move(m_process);
    m_events.end();
    for (auto& weak : m_subscribers) {
        if (auto stream = weak.lock())
            stream->end();
    }
    lock.unlock();
    // Dropping the child ends it: SIGTERM, a short grace, SIGKILL, reaped.
    auto pid = process ? std::optional<int>(process->pid()) : std::nullopt;
    process.reset();
    // The host cannot withdraw its surfaces once it is gone.
    if (pid)
        surfacetransport::unlinkNamesOf(*pid);
}

Lifecycle ModSubprocess::lifecycle() const
{
    std::lock_guard lock(m_mutex);
    return m_lifecycle;
}

// Gives nothing once the lifecycle is terminated, although m_process may still exist: the system
// can hand the number of a reaped process to another one.
std::optional<int> ModSubprocess::processID() const
{
    std::lock_guard lock(m_mutex);
    if (!m_process || m_lifecycle.kind == Lifecycle::Kind::terminated)
        return std::nullopt;
    return m_process->pid();
}

// Returns a shared copy, so a caller can send without the mutex while the connection stays alive.
std::shared_ptr<FramedFile> ModSubprocess::connection() const
{
    std::lock_guard lock(m_mutex);
    return m_framed;
}

// The callers hold m_mutex, which keeps two calls from drawing the same id.
std::uint64_t ModSubprocess::takeRequestID()
{
    return m_nextReqId++;
}

// A null connection is an ordinary error here, so reply(), setRenderSize() and forwardInput() may
// be called before launch() has made one.
std::expected<void, WireError> ModSubprocess::send(const std::shared_ptr<FramedFile>& framed, const ParentToChild& message)
{
    if (!framed)
        return std::unexpected(WireError::handle("no framed file"));
    auto frame = Frame::encode(message);
    if (!frame)
        return std::unexpected(frame.error());
    return framed->send(*frame);
}

// Call with m_mutex held. The member is copied first because the event then moves the value away.
void ModSubprocess::setLifecycle(Lifecycle lifecycle)
{
    m_lifecycle = lifecycle;
    m_events.push({ SupervisorEvent::LifecycleChanged { std::move(lifecycle) } });
}

// Call with m_mutex held, so that subscribers see events in one order and subscribe() cannot slip
// in between the stored context and its delivery.
void ModSubprocess::report(SupervisorEvent event)
{
    if (std::holds_alternative<SupervisorEvent::LayerHostContext>(event.value))
        m_lastLayerHostContext = event;
    m_events.push(event);
    // Subscribers are held weakly; one whose owner has let go of its stream is dropped at the next
    // event.
    std::erase_if(m_subscribers, [&](const std::weak_ptr<SupervisorEventStream>& weak) {
        auto stream = weak.lock();
        if (!stream)
            return true;
        stream->push(event);
        return false;
    });
}

// Ends the supervisor before or during the handshake; call with m_mutex held. The exit code is -1
// because no exit status is known yet. If a process is running, its later exit finds the lifecycle
// already terminated and changes nothing.
void ModSubprocess::fail(TerminationReason reason)
{
    setLifecycle(Lifecycle::terminated(-1, std::move(reason)));
    m_events.end();
    for (auto& weak : m_subscribers) {
        if (auto stream = weak.lock())
            stream->end();
    }
    m_subscribers.clear();
    if (m_framed)
        m_framed->close();
    m_changed.notify_all();
}

// Call with m_mutex held; spawn() tests the stored outcome when it wakes.
void ModSubprocess::deliverHandshake(HandshakeOutcome outcome)
{
    m_handshakeOutcome = std::move(outcome);
    m_changed.notify_all();
}

// This just asks. The lifecycle changes once awaitProcessEnd sees the exit.
void ModSubprocess::requestProcessTermination()
{
    if (m_process)
        m_process->requestTermination();
}

std::expected<void, SpawnError> ModSubprocess::launch()
{
    // Held until launch() returns. The threads started below block on it at their first use of
    // shared state, so a quick host cannot become ready before handshaking has been recorded.
    std::unique_lock lock(m_mutex);
    if (!validModuleID(m_config.modId)) {
        auto text = fmt::format("invalid module id \"{}\": use 1 to 128 letters, digits, '.', '_' or '-', not starting with '.'", m_config.modId);
        fail({ TerminationReason::Kind::spawnFailed, 0, text });
        return std::unexpected(SpawnError { SpawnError::Kind::spawnIO, text, {} });
    }
    if (!process::isExecutableFile(m_config.modhostBinary)) {
        fail({ TerminationReason::Kind::spawnFailed, 0, "not executable" });
        return std::unexpected(SpawnError { SpawnError::Kind::modhostNotFound, m_config.modhostBinary, {} });
    }
    int ends[2];
    // Close-on-exec keeps both ends out of other programs the application starts. A stray copy of
    // the host's end would hide the end of the stream from the reader.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        auto text = fmt::format("socketpair: {}", std::strerror(errno));
        fail({ TerminationReason::Kind::spawnFailed, 0, text });
        return std::unexpected(SpawnError { SpawnError::Kind::spawnIO, text, {} });
    }
    auto framed = std::make_shared<FramedFile>(base::FileDescriptor(ends[0]));
    base::FileDescriptor childEnd(ends[1]);
    auto log = openLogFile(m_config);

    process::SpawnOptions options;
    options.program = m_config.modhostBinary;
    options.arguments = { m_config.modId };
    // Replace rather than extend, so the host sees nothing beyond what hostEnvironment() lets
    // through.
    options.environmentMode = process::EnvironmentMode::Replace;
    options.environment = hostEnvironment(m_config.extraEnv);
    options.input = process::InputMode::Descriptor;
    // One socket carries both directions, which leaves the host's output and error streams free
    // for the log.
    options.inputDescriptor = childEnd.get();
    options.output = log.valid() ? process::OutputMode::Descriptor : process::OutputMode::Null;
    options.error = options.output;
    options.outputDescriptor = log.get();
    auto child = process::ChildProcess::spawn(options);
    if (!child) {
        fail({ TerminationReason::Kind::spawnFailed, 0, fmt::format("spawn: {}", child.error().message) });
        framed->close();
        return std::unexpected(SpawnError { SpawnError::Kind::spawnIO, child.error().message, {} });
    }
    m_process = std::make_unique<process::ChildProcess>(std::move(*child));
    m_framed = framed;
    // The thread owns a share of the connection and can use it without taking the mutex for each
    // frame.
    m_reader = std::jthread([this, framed] { readFrames(framed); });
    m_reaper = std::jthread([this] { awaitProcessEnd(); });
    setLifecycle({ Lifecycle::Kind::handshaking, 0, {} });
    return {};
}

std::expected<void, SpawnError> ModSubprocess::spawn()
{
    // launch() has released the mutex by now, so the outcome may already be there; wait_for tests
    // it before sleeping and cannot miss it.
    KIV_TRY(launch());
    std::unique_lock lock(m_mutex);
    bool arrived = m_changed.wait_for(lock, std::chrono::milliseconds(m_config.handshakeTimeoutMs), [&] { return m_handshakeOutcome.has_value(); });
    // The outcome is taken out of the member as it is read, and running out of time is turned into
    // an error of the same type, so one path below handles both.
    HandshakeOutcome outcome = arrived ? *std::exchange(m_handshakeOutcome, std::nullopt)
                                       : std::unexpected(SpawnError { SpawnError::Kind::timeout, "handshake", {} });
    if (outcome)
        return {};
    auto text = outcome.error().description();
    fail({ TerminationReason::Kind::handshakeFailed, 0, text });
    requestProcessTermination();
    // The kind is spawnIO whatever went wrong; a refusal or a timeout can be told from the text.
    return std::unexpected(SpawnError { SpawnError::Kind::spawnIO, text, {} });
}

void ModSubprocess::readFrames(std::shared_ptr<FramedFile> framed)
{
    while (true) {
        auto body = framed->recv();
        if (!body) {
            std::lock_guard lock(m_mutex);
            report({ SupervisorEvent::Log { "error", fmt::format("reader: {}", body.error().description()) } });
            break;
        }
        // An empty result without an error is the orderly end of the stream, so nothing is logged.
        if (!*body)
            break;
        auto message = Frame::decode<ChildToParent>(**body);
        if (!message) {
            std::lock_guard lock(m_mutex);
            report({ SupervisorEvent::Log { "error", fmt::format("decode: {}", message.error().description()) } });
            // One body that does not decode is reported and skipped; recv has already consumed it,
            // so reading goes on with the next frame.
            continue;
        }
        dispatch(*message);
    }
    readerDidEnd();
}

// Sole place that collects the exit status while the supervisor lives. The poll runs without the
// mutex, which is taken just for the check.
void ModSubprocess::awaitProcessEnd()
{
    int exitWatch = -1;
    {
        std::lock_guard lock(m_mutex);
        exitWatch = m_process ? m_process->exitDescriptor() : -1;
    }
    // Without a pidfd the exit is checked a few times a second.
    int pollTimeout = exitWatch >= 0 ? -1 : 100;
    while (true) {
        // Rebuilt on each turn so that revents is zero even when poll is interrupted and writes
        // nothing.
        pollfd watches[2] = { { m_stopEvent.get(), POLLIN, 0 }, { exitWatch, POLLIN, 0 } };
        int ready = ::poll(watches, exitWatch >= 0 ? 2 : 1, pollTimeout);
        if (ready < 0 && errno != EINTR)
            return;
        // The destructor is running and will end the child itself.
        if (watches[0].revents & POLLIN)
            return;
        std::unique_lock lock(m_mutex);
        if (!m_process)
            return;
        // A signal or a 100 ms tick can wake the loop while the child still runs; tryWait then
        // gives no status and the loop polls again.
        if (auto status = m_process->tryWait()) {
            auto reason = reasonFor(*status);
            // processDidTerminate locks the mutex itself, so it has to be free before the call.
            lock.unlock();
            processDidTerminate(status->code, std::move(reason));
            return;
        }
    }
}

// Runs on the reader thread. The two handshake messages are handled ahead of the lock because
// their handlers take it themselves; the rest share the one lock below.
void ModSubprocess::dispatch(const ChildToParent& message)
{
    base::KIVLog::debug(fmt::format("dispatch {}", dispatchLabel(message)), "ModSubprocess");
    using C = ChildToParent;
    if (const auto* handshake = std::get_if<C::Handshake>(&message.value))
        return handleHandshake(handshake->kitVersion);
    if (const auto* result = std::get_if<C::LoadModResult>(&message.value))
        return handleLoadModResult(result->ok, result->error);
    std::lock_guard lock(m_mutex);
    if (const auto* result = std::get_if<C::InvokeResult>(&message.value)) {
        InvokeResult value { result->payload, result->error };
        // An entry exists just while invoke() waits for that id. An answer that comes after its
        // timeout finds none and is put aside, which keeps it from reviving the finished call.
        if (auto pending = m_pendingInvokes.find(result->reqId); pending != m_pendingInvokes.end())
            pending->second = std::move(value);
        else
            m_bufferedInvokeResults[result->reqId] = std::move(value);
        m_changed.notify_all();
    } else if (std::holds_alternative<C::ShutdownAck>(message.value)) {
        m_shutdownAcked = true;
        m_changed.notify_all();
    } else if (const auto* log = std::get_if<C::Log>(&message.value)) {
        report({ *log });
    } else if (const auto* event = std::get_if<C::Event>(&message.value)) {
        report({ *event });
    } else if (const auto* request = std::get_if<C::Request>(&message.value)) {
        report({ *request });
    } else if (const auto* frame = std::get_if<C::SurfaceFrame>(&message.value)) {
        report({ *frame });
    } else if (const auto* context = std::get_if<C::LayerHostContext>(&message.value)) {
        report({ *context });
    }
}

// The answer goes out before a refusal is delivered, because the refusal makes spawn() close the
// connection. An accepted host is told to load its module right away, and spawn() goes on waiting
// for the load result.
void ModSubprocess::handleHandshake(const std::string& kitVersion)
{
    auto verdict = checkKitCompatibility(kitVersion);
    auto framed = connection();
    (void)send(framed, { ParentToChild::HandshakeAck { verdict.accepted, verdict.reason } });
    std::unique_lock lock(m_mutex);
    if (!verdict.accepted) {
        deliverHandshake(std::unexpected(SpawnError { SpawnError::Kind::rejected, *verdict.reason, {} }));
        return;
    }
    auto reqId = takeRequestID();
    lock.unlock();
    auto sent = send(framed, { ParentToChild::LoadMod { reqId, m_config.dylibPath, m_config.entryPoint, m_config.modId } });
    if (!sent && sent.error().kind != WireError::Kind::codecFailure && sent.error().kind != WireError::Kind::messageTooLarge) {
        lock.lock();
        deliverHandshake(std::unexpected(channelError(fmt::format("send loadMod: {}", sent.error().description()))));
    }
}

void ModSubprocess::handleLoadModResult(bool ok, const std::optional<std::string>& error)
{
    std::lock_guard lock(m_mutex);
    if (!ok) {
        deliverHandshake(std::unexpected(SpawnError { SpawnError::Kind::rejected, fmt::format("loadMod: {}", error.value_or("?")), {} }));
        return;
    }
    // Ready is set before the waiter is woken, so invoke() is accepted as soon as spawn() returns.
    setLifecycle({ Lifecycle::Kind::ready, 0, {} });
    deliverHandshake({});
}

// No more answers can come, so each open call without a result gets an error, and a spawn() still
// in its handshake fails at once instead of waiting for its timeout. The lifecycle is left alone,
// since the process may still be running.
void ModSubprocess::readerDidEnd()
{
    std::lock_guard lock(m_mutex);
    m_readerEnded = true;
    for (auto& [id, result] : m_pendingInvokes) {
        if (!result)
            result = InvokeResult { std::nullopt, "connection closed" };
    }
    if (m_lifecycle.kind == Lifecycle::Kind::handshaking)
        deliverHandshake(std::unexpected(channelError("reader ended before handshake")));
    m_changed.notify_all();
}

// The first end wins: after fail() has set terminated, this returns without a second event.
void ModSubprocess::processDidTerminate(int exitCode, TerminationReason reason)
{
    std::lock_guard lock(m_mutex);
    if (m_lifecycle.kind == Lifecycle::Kind::terminated)
        return;
    // terminate() ends the host with a signal, which reasonFor reports as crashed; m_endAsked
    // keeps such an end out of the error log.
    if (!m_endAsked && reason.kind != TerminationReason::Kind::requested)
        base::KIVLog::error(unaskedEndLine(m_config, reason), "ModuleHost");
    Lifecycle final = Lifecycle::terminated(exitCode, std::move(reason));
    m_lifecycle = final;
    SupervisorEvent event { SupervisorEvent::LifecycleChanged { final } };
    m_events.push(event);
    m_events.end();
    for (auto& weak : m_subscribers) {
        if (auto stream = weak.lock()) {
            stream->push(event);
            stream->end();
        }
    }
    m_subscribers.clear();
    if (m_framed)
        m_framed->close();
    for (auto& [id, result] : m_pendingInvokes) {
        // Results that arrived before the exit are kept, and just the open calls get the error.
        if (!result)
            result = InvokeResult { std::nullopt, "subprocess exited" };
    }
    if (!m_handshakeOutcome)
        deliverHandshake(std::unexpected(channelError("subprocess exited")));
    // Releases a terminate() that is waiting for an acknowledgement the host can no longer send.
    m_shutdownAcked = true;
    m_changed.notify_all();
    // A host that has ended leaves its surfaces behind; their names carry its pid.
    if (m_process)
        surfacetransport::unlinkNamesOf(m_process->pid());
}

// Sends one call and blocks until its answer, an error or the timeout. Calls from several threads
// may overlap, since each waits for its own id.
std::expected<std::string, SpawnError> ModSubprocess::invoke(const std::string& channel, const std::string& payload)
{
    std::unique_lock lock(m_mutex);
    if (m_lifecycle.kind != Lifecycle::Kind::ready)
        return std::unexpected(SpawnError { SpawnError::Kind::notReady, {}, m_lifecycle });
    if (!m_framed)
        return std::unexpected(channelError("no framed file"));
    // With the reader gone nobody could fill in the result, and a call without a timeout would
    // wait for good.
    if (m_readerEnded)
        return std::unexpected(channelError("connection closed"));
    auto reqId = takeRequestID();
    // Creates the empty entry before the frame is sent; an answer that arrives before the wait
    // starts then finds its place.
    m_pendingInvokes[reqId];
    auto framed = m_framed;
    lock.unlock();

    auto frame = Frame::encode(ParentToChild { ParentToChild::Invoke { reqId, channel, payload } });
    std::expected<void, WireError> sent = frame ? framed->send(*frame) : std::unexpected(frame.error());
    lock.lock();
    if (!sent) {
        m_pendingInvokes.erase(reqId);
        return std::unexpected(channelError(fmt::format("{}: {}", frame ? "send" : "encode", sent.error().description())));
    }
    auto done = [&] { return m_pendingInvokes[reqId].has_value(); };
    bool answered = true;
    // Without a configured timeout the wait still ends when the connection closes or the process
    // exits, as both fill the open entries.
    if (m_config.invokeTimeoutMs)
        answered = m_changed.wait_for(lock, std::chrono::milliseconds(*m_config.invokeTimeoutMs), done);
    else
        m_changed.wait(lock, done);
    auto result = std::move(m_pendingInvokes[reqId]);
    // Erased on a timeout too, so that the id no longer counts as waiting.
    m_pendingInvokes.erase(reqId);
    if (!answered)
        return std::unexpected(channelError("timeout: invoke"));
    if (result->error)
        return std::unexpected(channelError(*result->error));
    // An answer with neither error nor payload is a success with an empty string.
    return result->payload.value_or(std::string());
}

// Answers a host's Request by its id. A failed send is not reported to the caller.
void ModSubprocess::reply(std::uint64_t reqId, std::optional<std::string> payload, std::optional<std::string> error)
{
    (void)send(connection(), { ParentToChild::RequestResult { reqId, std::move(payload), std::move(error) } });
}

void ModSubprocess::setRenderSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor)
{
    (void)send(connection(), { ParentToChild::RenderSize { widthPx, heightPx, scaleFactor } });
}

void ModSubprocess::forwardInput(const InputEvent& event)
{
    (void)send(connection(), { ParentToChild::Input { event } });
}

// Asks a ready host to shut down and signals one in any other state directly, so a second call
// while the first still waits skips the polite part. It may return before the process has ended;
// waitForTermination() covers the rest.
void ModSubprocess::terminate()
{
    std::unique_lock lock(m_mutex);
    // Set before anything can end the host, so processDidTerminate knows the end was wanted.
    m_endAsked = true;
    if (m_lifecycle.kind != Lifecycle::Kind::ready) {
        requestProcessTermination();
        return;
    }
    setLifecycle({ Lifecycle::Kind::terminating, 0, {} });
    if (!m_framed) {
        requestProcessTermination();
        return;
    }
    auto reqId = takeRequestID();
    auto framed = m_framed;
    lock.unlock();
    (void)send(framed, { ParentToChild::Shutdown { reqId } });
    lock.lock();
    m_changed.wait_for(lock, std::chrono::milliseconds(m_config.shutdownTimeoutMs), [&] { return m_shutdownAcked; });
    m_shutdownAcked = false;
    // An acknowledgement does not mean the process is gone, so it is signalled after an answer as
    // well as after a timeout.
    if (m_lifecycle.kind != Lifecycle::Kind::terminated)
        requestProcessTermination();
}

// Returns true at once when the end has already come, and false when the limit passes first.
bool ModSubprocess::waitForTermination(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_lifecycle.kind == Lifecycle::Kind::terminated; });
}

// The caller must keep the returned pointer, as the list holds it weakly. After the end the stream
// comes back already ended, so a reader does not wait on it.
std::shared_ptr<SupervisorEventStream> ModSubprocess::subscribe()
{
    auto stream = std::make_shared<SupervisorEventStream>();
    std::lock_guard lock(m_mutex);
    if (m_lifecycle.kind == Lifecycle::Kind::terminated) {
        stream->end();
        return stream;
    }
    // Replayed under the same lock that adds the stream: a late subscriber gets the current
    // context first, then newer events, with none lost between.
    if (m_lastLayerHostContext)
        stream->push(*m_lastLayerHostContext);
    m_subscribers.push_back(stream);
    return stream;
}

} // namespace kiv::modxpc
