/*
 * Carries one run of an already started child from its first byte of input to its collected
 * result. run() prepares the descriptors once, then loops: it looks for the child's end, for
 * memory over budget and for an expired time or stop request, and only then sleeps in pollOnce(),
 * which moves the bytes that are ready. The checks share m_endedAt and m_killAt, which also decide
 * how long poll may sleep. Once the end is recorded, the loop goes on until both output pipes are
 * closed or the drain period is over, and result() then collects the child.
 */
#include "KivProcess/ProcessExchange.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kiv::process {

namespace {

Expected<void> makeNonBlocking(const base::FileDescriptor& fd)
{
    // A stream without a pipe on our side has an invalid descriptor; there is nothing to set, so
    // this counts as success.
    if (!fd.valid())
        return {};
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(systemError("fcntl", "O_NONBLOCK"));
    return {};
}

bool sigpipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A child that stops reading its input must not kill the application with
// SIGPIPE, and the application's own signal settings are not ours to change:
// block the signal on this thread for the write and swallow the one it raised.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes, int& errorNumber)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    // Asked after blocking and before writing: a standard signal is not queued twice, so one that
    // was already pending merges with the write's own and must stay for the application.
    bool wasPending = sigpipePending();
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // Saved at once, because the signal calls below may overwrite errno.
    errorNumber = written < 0 ? errno : 0;
    if (errorNumber == EPIPE && !wasPending) {
        timespec immediately {};
        sigtimedwait(&pipeSignal, nullptr, &immediately);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

std::chrono::milliseconds millisecondsUntil(ProcessExchange::Clock::time_point when,
    ProcessExchange::Clock::time_point now)
{
    if (when <= now)
        return std::chrono::milliseconds(0);
    // Rounded up: with 0.4 ms left, rounding down would give poll a wait of 0 and the loop would
    // spin until the moment came.
    return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

} // namespace

// Keeps references to the child and the options and a view of the input text, so both must outlive
// this object.
ProcessExchange::ProcessExchange(ChildProcess& child, const RunOptions& options)
    : m_child(child)
    , m_options(options)
    , m_output(options.outputLimit, options.lineLimit, options.onOutputLine, options.tailLimit, options.onOutputRest)
    , m_error(options.outputLimit, options.lineLimit, options.onErrorLine, options.tailLimit)
    , m_pendingInput(options.input)
    , m_buffer(kReadChunk)
{
}

Expected<RunResult> ProcessExchange::run()
{
    if (m_child.m_pid <= 0 || m_child.reaped())
        return fail("the process has already been collected");
    auto prepared = prepare();
    // The same variable carries a poll failure out of the loop, so setup and polling errors share
    // the one path below that terminates the child.
    while (prepared) {
        auto now = Clock::now();
        // The end is looked for first, because the two checks after it do nothing once m_endedAt
        // is set: a child already seen to have ended is not marked as timed out.
        checkExit(now);
        checkMemory();
        checkTime(now);
        if (finished(now))
            break;
        auto polled = pollOnce();
        if (!polled) {
            prepared = std::move(polled);
            break;
        }
    }
    if (!prepared) {
        m_child.terminate(m_options.terminateGrace);
        return std::unexpected(prepared.error());
    }
    return result();
}

Expected<void> ProcessExchange::prepare()
{
    KIV_TRY(makeNonBlocking(m_child.m_input));
    KIV_TRY(makeNonBlocking(m_child.m_output));
    KIV_TRY(makeNonBlocking(m_child.m_error));
    // With nothing to write, an open pipe would keep reporting itself writable and the child would
    // never see end of file.
    if (m_pendingInput.empty())
        m_child.closeInput();
    if (m_options.timeout)
        m_deadline = m_child.m_startedAt + *m_options.timeout;
    if (m_options.memoryBudget)
        m_memory.emplace(*m_options.memoryBudget, m_child.m_pid);
    if (m_options.stopToken.stop_possible()) {
        m_stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_stopEvent.valid())
            return std::unexpected(systemError("eventfd", ""));
        // The callback may run on the thread that requests the stop, so it takes only the
        // descriptor number. Its write wakes a poll that may be sleeping without a time limit.
        int event = m_stopEvent.get();
        m_stopCallback.emplace(m_options.stopToken, std::function<void()>([event] {
            eventfd_write(event, 1);
        }));
    }
    return {};
}

bool ProcessExchange::finished(Clock::time_point now) const
{
    if (!m_endedAt)
        return false;
    bool drained = !m_child.m_output.valid() && !m_child.m_error.valid();
    return drained || now >= *m_endedAt + kDrainAfterExit;
}

void ProcessExchange::checkExit(Clock::time_point now)
{
    if (m_endedAt || !m_child.hasEnded())
        return;
    m_endedAt = now;
    // When we ended the run, whatever the child started in its group goes too,
    // so it cannot hold the pipes open.
    if (m_timedOut || m_stopped || m_memoryExceeded)
        m_child.signal(SIGKILL);
}

// Killed outright, with its group, so a run that fills memory fast holds
// no more than the budget's margin beyond it.
void ProcessExchange::checkMemory()
{
    if (m_endedAt || m_memoryExceeded || !m_memory || m_memory->withinBudget())
        return;
    m_memoryExceeded = true;
    m_child.signal(SIGKILL);
    // The largest time point records that SIGKILL has been sent: checkTime() starts no SIGTERM
    // round after it, and pollTimeout() does not wait for it.
    m_killAt = Clock::time_point::max();
}

void ProcessExchange::checkTime(Clock::time_point now)
{
    if (m_endedAt)
        return;
    // A set m_killAt means the ending has begun, so stop request and deadline are no longer looked
    // at. With a time-out of 2000 ms and a grace of 5000 ms, SIGTERM goes out at about 2000 ms and
    // SIGKILL at about 7000 ms.
    if (m_killAt) {
        if (now >= *m_killAt) {
            m_child.signal(SIGKILL);
            m_killAt = Clock::time_point::max();
        }
        return;
    }
    if (m_options.stopToken.stop_requested()) {
        m_stopped = true;
        beginTermination(now);
    } else if (m_deadline && now >= *m_deadline) {
        m_timedOut = true;
        beginTermination(now);
    }
}

void ProcessExchange::beginTermination(Clock::time_point now)
{
    m_child.signal(SIGTERM);
    m_killAt = now + m_options.terminateGrace;
}

// Picks the shortest wait among the moments still ahead, or -1 to sleep until a descriptor is
// ready. With a valid exit watch, a deadline 800 ms away gives 800, and 10 if a memory budget is
// watched too.
int ProcessExchange::pollTimeout(Clock::time_point now) const
{
    std::optional<std::chrono::milliseconds> wait;
    auto consider = [&](std::chrono::milliseconds candidate) {
        wait = wait ? std::min(*wait, candidate) : candidate;
    };
    if (m_endedAt) {
        consider(millisecondsUntil(*m_endedAt + kDrainAfterExit, now));
    } else {
        if (m_killAt && *m_killAt != Clock::time_point::max())
            consider(millisecondsUntil(*m_killAt, now));
        if (!m_killAt && m_deadline)
            consider(millisecondsUntil(*m_deadline, now));
        if (!m_child.m_exitWatch.valid())
            consider(ChildProcess::kExitPollInterval);
        if (m_memory && !m_memoryExceeded)
            consider(kMemoryLookInterval);
    }
    return wait ? static_cast<int>(wait->count()) : -1;
}

Expected<void> ProcessExchange::pollOnce()
{
    std::vector<pollfd> watched;
    auto watch = [&](const base::FileDescriptor& fd, short events) {
        if (fd.valid())
            watched.push_back(pollfd { fd.get(), events, 0 });
    };
    watch(m_child.m_input, POLLOUT);
    watch(m_child.m_output, POLLIN);
    watch(m_child.m_error, POLLIN);
    if (!m_endedAt)
        watch(m_child.m_exitWatch, POLLIN);
    // The event is not read back, so it stays readable after a stop; watching it further would
    // make each poll return at once.
    if (!m_stopped && !m_timedOut)
        watch(m_stopEvent, POLLIN);

    int ready = ::poll(watched.data(), watched.size(), pollTimeout(Clock::now()));
    if (ready < 0 && errno != EINTR)
        return std::unexpected(systemError("poll", "child process pipes"));
    if (ready <= 0)
        return {};
    auto isReady = [&](const base::FileDescriptor& fd) {
        return fd.valid()
            && std::any_of(watched.begin(), watched.end(), [&](const pollfd& entry) {
                   // Any returned event counts, not just the requested one: a hang-up or error
                   // must reach read or write, which then closes the pipe.
                   return entry.fd == fd.get() && entry.revents != 0;
               });
    };
    if (isReady(m_child.m_input))
        writeInput();
    if (isReady(m_child.m_output))
        readFrom(m_child.m_output, m_output);
    if (isReady(m_child.m_error))
        readFrom(m_child.m_error, m_error);
    return {};
}

void ProcessExchange::writeInput()
{
    int errorNumber = 0;
    ssize_t written = writeWithoutSigpipe(m_child.m_input.get(), m_pendingInput, errorNumber);
    if (written < 0) {
        // A full pipe or an interrupted call is retried after the next poll. Any other error, such
        // as EPIPE from a child that closed its input, ends the feeding but not the run.
        if (errorNumber != EAGAIN && errorNumber != EINTR)
            m_child.closeInput();
        return;
    }
    // A write may take only part: if 65536 of 100000 bytes fit, 34464 stay for the next round.
    m_pendingInput.remove_prefix(static_cast<std::size_t>(written));
    if (m_pendingInput.empty())
        m_child.closeInput();
}

void ProcessExchange::readFrom(base::FileDescriptor& pipe, StreamCapture& capture)
{
    ssize_t count = ::read(pipe.get(), m_buffer.data(), m_buffer.size());
    if (count > 0) {
        capture.append(std::string_view(m_buffer.data(), static_cast<std::size_t>(count)));
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // End of file and real read errors both end the stream. Resetting the descriptor is what
    // finished() recognises as drained.
    capture.finish();
    pipe.reset();
}

RunResult ProcessExchange::result()
{
    // A pipe still open when the drain period ran out has not been finished yet; for the others
    // the second call adds nothing. It must come before the texts are moved out.
    m_output.finish();
    m_error.finish();
    m_child.closeInput();
    m_child.m_output.reset();
    m_child.m_error.reset();
    RunResult result;
    result.status = m_child.wait();
    result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_child.m_startedAt);
    result.standardOutput = std::move(m_output.text());
    result.standardError = std::move(m_error.text());
    result.outputTruncated = m_output.truncated();
    result.outputDroppedBytes = m_output.droppedBytes();
    result.errorDroppedBytes = m_error.droppedBytes();
    result.errorTruncated = m_error.truncated();
    result.timedOut = m_timedOut;
    result.stopped = m_stopped;
    result.memoryExceeded = m_memoryExceeded;
    return result;
}

} // namespace kiv::process
