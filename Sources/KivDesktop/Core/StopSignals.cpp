/*
 * Turns SIGINT and SIGTERM into a plain callback on the Qt event loop. The handler finds its
 * socket through one process-wide atomic descriptor, and a notifier on the other end wakes the
 * loop. Instances chain through that atomic: each keeps the descriptor it replaced and puts it
 * back when destroyed, so they have to go in the reverse order of their creation.
 */
#include "KivDesktop/Core/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::desktop {

namespace {

std::atomic<int> g_wakeDescriptor { -1 };

extern "C" void wakeOnSignal(int)
{
    // A signal handler may only make async-signal-safe calls, which write() is; allocating,
    // locking or calling Qt here could deadlock.
    int fd = g_wakeDescriptor.load();
    if (fd < 0)
        return;
    char byte = 1;
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void()> onStop, QObject* parent)
    : QObject(parent)
    , m_onStop(std::move(onStop))
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return;
    m_readEnd.reset(pair[0]);
    m_writeEnd.reset(pair[1]);
    // Published before the handlers go in, so the first signal already finds a descriptor to write
    // to.
    m_previousWake = g_wakeDescriptor.exchange(m_writeEnd.get());
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::received);
    setHandler(SIGINT, wakeOnSignal);
    setHandler(SIGTERM, wakeOnSignal);
    m_installed = true;
}

StopSignals::~StopSignals()
{
    if (!m_installed)
        return;
    // An earlier owner, if still there, gets the signals back.
    g_wakeDescriptor.store(m_previousWake);
    if (m_previousWake >= 0)
        return;
    setHandler(SIGINT, SIG_DFL);
    setHandler(SIGTERM, SIG_DFL);
}

void StopSignals::received()
{
    char bytes[16];
    // Empties the socket, or the notifier would fire again at once. Being non-blocking, the last
    // read fails instead of hanging; signals whose bytes wait together give one call.
    while (::read(m_readEnd.get(), bytes, sizeof bytes) > 0) {
    }
    if (m_onStop)
        m_onStop();
}

} // namespace kiv::desktop

#include "moc_StopSignals.cpp"
