#include "KivShell/TerminalSession.h"

#include "KivBase/Environment.h"
#include "KivShell/DevLoopAgent.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kiv::shell {

namespace {

constexpr std::array<std::string_view, 25> passedVariables { "PATH", "HOME", "TERM", "LANG", "USER", "SHELL", "TMPDIR", "LC_ALL", "LC_CTYPE",
    "LC_MESSAGES", "LOGNAME", "DISPLAY", "SSH_AUTH_SOCK", "EDITOR", "VISUAL", "PAGER", "LESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
    "XDG_RUNTIME_DIR", "COLORTERM", "CLICOLOR", "CLICOLOR_FORCE", "LSCOLORS" };
constexpr std::size_t readChunkBytes = 64 * 1024;
constexpr std::array<int, 7> signalsReset { SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGWINCH };

std::string defaultShell()
{
    return base::shellVariable().value_or("/bin/zsh");
}

std::vector<std::string> shellEnvironment(const std::optional<std::string>& agentName)
{
    std::vector<std::string> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        auto name = variable.substr(0, variable.find('='));
        if (name == "TERM" || name == "COLORTERM" || name == "KIV_AGENT")
            continue;
        if (std::ranges::find(passedVariables, name) != passedVariables.end())
            kept.emplace_back(variable);
    }
    kept.emplace_back("TERM=xterm-256color");
    kept.emplace_back("COLORTERM=truecolor");
    if (agentName)
        kept.push_back("KIV_AGENT=" + *agentName);
    return kept;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

int openPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool waitReadable(int fd, int milliseconds)
{
    pollfd entry { fd, POLLIN, 0 };
    for (;;) {
        int ready = ::poll(&entry, 1, milliseconds);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// In the forked child only calls that are safe after fork() in a threaded program.
[[noreturn]] void execShell(const char* program, char* const* argv, char* const* envp, int errorPipe)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : signalsReset)
        ::sigaction(signal, &standard, nullptr);
    // The program's own sockets, stores and pipes stay out of the shell.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    int failure = errno;
    (void)!::write(errorPipe, &failure, sizeof failure);
    ::_exit(127);
}

} // namespace

struct TerminalSession::Shell {
    base::FileDescriptor master;
    base::FileDescriptor pidfd;
    base::FileDescriptor wake;
    pid_t pid { -1 };
    // Last, so it ends before the descriptors it reads.
    std::jthread reader;
};

TerminalSession::TerminalSession(std::optional<std::string> agentID, std::optional<std::string> agentName, Callbacks callbacks)
    : m_id(Uuid::random())
    , m_agentID(std::move(agentID))
    , m_agentName(std::move(agentName))
    , m_callbacks(std::move(callbacks))
{
}

TerminalSession::~TerminalSession()
{
    std::lock_guard lifecycle(m_lifecycle);
    shutDown();
}

std::string TerminalSession::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

bool TerminalSession::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_isRunning;
}

std::string TerminalSession::outputBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_outputBuffer;
}

std::uint16_t TerminalSession::lastCols() const
{
    std::lock_guard lock(m_mutex);
    return m_lastCols;
}

std::uint16_t TerminalSession::lastRows() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRows;
}

void TerminalSession::report(const std::string& text) const
{
    if (m_callbacks.errorLogger)
        m_callbacks.errorLogger(text);
}

void TerminalSession::announceChange() const
{
    if (m_callbacks.onChange)
        m_callbacks.onChange();
}

void TerminalSession::start()
{
    {
        std::lock_guard lifecycle(m_lifecycle);
        if (isRunning())
            return;
        // A shell that ended by itself still holds its terminal until now.
        shutDown();

        auto program = defaultShell();
        // A login shell by the name it is given, "-zsh", as login(1) starts
        // one: every POSIX shell honours that, while Debian's /bin/sh (dash)
        // refuses a "--login" option and exits at once.
        std::string loginName = "-";
        loginName += std::filesystem::path(program).filename().string();
        std::vector<std::string> arguments { std::move(loginName) };
        auto environment = shellEnvironment(m_agentName);
        auto argv = pointers(arguments);
        auto envp = pointers(environment);

        std::array<int, 2> errorPipe {};
        if (::pipe2(errorPipe.data(), O_CLOEXEC) != 0) {
            report(std::string("Failed to start shell: ") + std::strerror(errno));
            return;
        }
        base::FileDescriptor errorRead(errorPipe[0]);
        base::FileDescriptor errorWrite(errorPipe[1]);

        winsize size {};
        size.ws_col = initialColumns;
        size.ws_row = initialRows;
        int masterFD = -1;
        pid_t pid = ::forkpty(&masterFD, nullptr, nullptr, &size);
        if (pid < 0) {
            report(std::string("Failed to open PTY: ") + std::strerror(errno));
            return;
        }
        if (pid == 0)
            execShell(program.c_str(), argv.data(), envp.data(), errorWrite.get());

        auto shell = std::make_unique<Shell>();
        shell->master.reset(masterFD);
        shell->pid = pid;
        ::fcntl(masterFD, F_SETFD, FD_CLOEXEC);
        errorWrite.reset();
        int failure = 0;
        if (::read(errorRead.get(), &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
            ::waitpid(pid, nullptr, 0);
            report(std::string("Failed to start shell: ") + program + ": " + std::strerror(failure));
            return;
        }
        shell->pidfd.reset(openPidFd(pid));
        shell->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        {
            std::lock_guard lock(m_mutex);
            m_isRunning = true;
            m_reaped = false;
            m_title = m_agentName ? *m_agentName : std::filesystem::path(program).filename().string();
        }
        shell->reader = std::jthread([this, master = shell->master.get(), pidfd = shell->pidfd.get(), wake = shell->wake.get(), pid](std::stop_token stop) {
            readOutput(std::move(stop), master, pidfd, wake, pid);
        });
        m_shell = std::move(shell);
    }
    announceChange();
    if (m_callbacks.onRegister)
        m_callbacks.onRegister(m_id, m_agentID, m_agentName);
}

void TerminalSession::append(std::string_view chunk)
{
    {
        std::lock_guard lock(m_mutex);
        m_outputBuffer.append(chunk);
        if (m_outputBuffer.size() > outputBufferLimit)
            m_outputBuffer.erase(0, m_outputBuffer.size() - outputBufferKept);
    }
    if (m_callbacks.onOutput)
        m_callbacks.onOutput(chunk);
}

void TerminalSession::readOutput(std::stop_token stop, int master, int pidfd, int wake, pid_t pid)
{
    std::array<char, readChunkBytes> buffer {};
    enum { masterSlot, shellSlot, wakeSlot };
    std::array<pollfd, 3> fds { pollfd { master, POLLIN, 0 }, pollfd { pidfd, POLLIN, 0 }, pollfd { wake, POLLIN, 0 } };
    while (!stop.stop_requested() && (fds[masterSlot].fd >= 0 || fds[shellSlot].fd >= 0)) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[wakeSlot].revents != 0)
            return;
        if (fds[masterSlot].revents != 0) {
            auto got = ::read(fds[masterSlot].fd, buffer.data(), buffer.size());
            if (got > 0)
                append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                fds[masterSlot].fd = -1;
        }
        if (fds[shellSlot].revents != 0) {
            fds[shellSlot].fd = -1;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                {
                    std::lock_guard lock(m_mutex);
                    m_reaped = true;
                    m_isRunning = false;
                }
                announceChange();
            }
        }
    }
}

void TerminalSession::write(std::string_view bytes)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_shell || bytes.empty())
        return;
    (void)!::write(m_shell->master.get(), bytes.data(), bytes.size());
}

void TerminalSession::resize(std::uint16_t cols, std::uint16_t rows)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_shell)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_lastCols = cols;
        m_lastRows = rows;
    }
    winsize size {};
    size.ws_col = cols;
    size.ws_row = rows;
    ::ioctl(m_shell->master.get(), TIOCSWINSZ, &size);
}

void TerminalSession::forceRedraw()
{
    std::lock_guard lifecycle(m_lifecycle);
    if (!m_shell)
        return;
    winsize size {};
    if (::ioctl(m_shell->master.get(), TIOCGWINSZ, &size) != 0)
        return;
    auto nudged = size;
    nudged.ws_col = size.ws_col < 2 ? size.ws_col + 1 : size.ws_col - 1;
    ::ioctl(m_shell->master.get(), TIOCSWINSZ, &nudged);
    ::ioctl(m_shell->master.get(), TIOCSWINSZ, &size);
}

void TerminalSession::stop()
{
    {
        std::lock_guard lifecycle(m_lifecycle);
        shutDown();
    }
    if (m_callbacks.onDeregister)
        m_callbacks.onDeregister(m_id);
}

void TerminalSession::shutDown()
{
    if (!m_shell)
        return;
    auto shell = std::move(m_shell);
    std::uint64_t one = 1;
    (void)!::write(shell->wake.get(), &one, sizeof one);
    if (shell->reader.joinable())
        shell->reader.join();
    bool reaped = false;
    {
        std::lock_guard lock(m_mutex);
        reaped = m_reaped;
    }
    // Closing the master hangs up the terminal: the shell gets SIGHUP.
    shell->master.reset();
    if (!reaped) {
        ::kill(-shell->pid, SIGTERM);
        ::kill(shell->pid, SIGTERM);
        if (!shell->pidfd.valid() || !waitReadable(shell->pidfd.get(), terminateGraceMilliseconds)) {
            ::kill(-shell->pid, SIGKILL);
            ::kill(shell->pid, SIGKILL);
        }
        ::waitpid(shell->pid, nullptr, 0);
    }
    bool wasRunning = false;
    {
        std::lock_guard lock(m_mutex);
        wasRunning = std::exchange(m_isRunning, false);
        m_reaped = true;
    }
    if (wasRunning)
        announceChange();
}

} // namespace kiv::shell
