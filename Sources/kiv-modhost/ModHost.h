#pragma once

#include "ChildState.h"
#include "HostLog.h"
#include "KivModXPC/FramedFile.h"
#include "WorkQueue.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kiv::modhost {

// Exit statuses of the host.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitHandshakeNotSent = 70;
inline constexpr int kExitHandshakeUnread = 75;
inline constexpr int kExitHandshakeRefused = 76;

// One module host session over the socket that is the host's standard input:
// the greeting, then a reader thread that only receives frames and a work
// thread that makes every call into the module and sends every reply.
class ModHost {
public:
    // Ends the process with a status; called from the reader or work thread,
    // it runs the exit on the main thread.
    using ExitRequest = std::function<void(int status)>;

    ModHost(std::string_view modId, base::FileDescriptor socket, ExitRequest requestExit);
    ~ModHost();
    ModHost(const ModHost&) = delete;
    ModHost& operator=(const ModHost&) = delete;

    // Sends the handshake and waits, without a limit, for the answer. Returns
    // the status to exit with, or nothing once the host is ready.
    std::optional<int> greet();

    // Starts the reader and work threads; returns at once.
    void serve();

private:
    void readFrames();
    void handleMessages();
    // False when the work thread must stop (after shutdown).
    bool handle(const modxpc::ParentToChild& message);
    void reply(const modxpc::ChildToParent& message);

    HostLog m_log;
    modxpc::FramedFile m_framed;
    ExitRequest m_requestExit;
    ChildState m_child;
    WorkQueue m_queue;
    std::jthread m_reader;
    std::jthread m_worker;
};

} // namespace kiv::modhost
