#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivBase/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace kiv::shell {

class DevLoopAgent;

// The user's login shell on a pseudo-terminal, for a terminal view or an
// agent to show and type into. The shell gets only a short list of
// harmless variables from the program's environment, so no key or token
// held there reaches it; its output is kept in a bounded buffer and handed
// on chunk by chunk, and nothing of it is logged.
class TerminalSession {
public:
    using OutputHandler = std::function<void(std::string_view chunk)>;
    using ErrorLogger = std::function<void(const std::string&)>;
    using RegisterHandler = std::function<void(const Uuid& id, const std::optional<std::string>& agentID, const std::optional<std::string>& agentName)>;
    using DeregisterHandler = std::function<void(const Uuid& id)>;

    static constexpr std::size_t outputBufferLimit = 1024 * 1024;
    static constexpr std::size_t outputBufferKept = 512 * 1024;
    static constexpr std::uint16_t initialColumns = 80;
    static constexpr std::uint16_t initialRows = 24;
    // How long stop() gives the shell after SIGHUP and SIGTERM before SIGKILL.
    static constexpr int terminateGraceMilliseconds = 2000;

    struct Callbacks {
        // Called on the session's reader thread, in order; it must not stop
        // the session, which waits for that thread.
        OutputHandler onOutput {};
        ErrorLogger errorLogger {};
        // Called once start() or stop() has done its work, on the caller's thread.
        RegisterHandler onRegister {};
        DeregisterHandler onDeregister {};
        // Called after the title or the running flag changed, on the thread that changed it.
        std::function<void()> onChange {};
    };

    TerminalSession(std::optional<std::string> agentID, std::optional<std::string> agentName, Callbacks callbacks);
    // Stops a running shell, without calling any callback.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    const Uuid& id() const { return m_id; }
    const std::optional<std::string>& agentID() const { return m_agentID; }
    const std::optional<std::string>& agentName() const { return m_agentName; }
    std::string title() const;
    bool isRunning() const;
    std::string outputBuffer() const;
    std::uint16_t lastCols() const;
    std::uint16_t lastRows() const;

    // A development loop an owner attaches; the session only keeps it.
    std::shared_ptr<DevLoopAgent> devLoop;

    void start();
    void write(std::string_view bytes);
    void resize(std::uint16_t cols, std::uint16_t rows);
    void forceRedraw();
    // Hangs up the terminal, then ends the shell's process group (SIGTERM,
    // SIGKILL after the grace period) and reaps the shell.
    void stop();

private:
    struct Shell;

    void shutDown();
    void readOutput(std::stop_token stop, int master, int pidfd, int wake, pid_t pid);
    void append(std::string_view chunk);
    void report(const std::string& text) const;
    void announceChange() const;

    const Uuid m_id;
    const std::optional<std::string> m_agentID;
    const std::optional<std::string> m_agentName;
    const Callbacks m_callbacks;

    // Serialises start, stop, input and sizing.
    mutable std::mutex m_lifecycle;
    // Guards what the reader thread shares: the buffer and the published state.
    mutable std::mutex m_mutex;
    std::string m_title { "zsh" };
    bool m_isRunning { false };
    bool m_reaped { false };
    std::string m_outputBuffer;
    std::uint16_t m_lastCols { initialColumns };
    std::uint16_t m_lastRows { initialRows };
    std::unique_ptr<Shell> m_shell;
};

} // namespace kiv::shell
