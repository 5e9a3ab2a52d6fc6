#pragma once

// The Kiv program as a child process: its environment over a temporary home
// (own data, settings and secrets, no session bus, no display), asking it
// over HTTP, and the settings a test writes before it starts.

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

inline process::SpawnOptions programOptions(const test::TempDir& home, const std::string& port, std::vector<std::string> arguments = {})
{
    process::SpawnOptions options;
    options.program = KIV_PROGRAM_PATH;
    options.arguments = std::move(arguments);
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" }, { "XDG_CONFIG_HOME", home.path() + "/config" },
        { "KIV_DATA_DIR", home.path() + "/kiv" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" }, { "KIV_PORT", port }, { "KIV_BIND_HOST", "127.0.0.1" },
        { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" }, { "QT_QPA_PLATFORM", "" }, { "KIV_HEADLESS", "" } };
    return options;
}

// The program's standard settings file in `home`, with the mesh switched on
// and its listener on any free port.
inline void switchMeshOn(const test::TempDir& home)
{
    std::filesystem::create_directories(home.path() + "/config/ai.qavo.Kiv");
    std::ofstream settings(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json");
    settings << R"({"kiv.mesh.runtimeEnabled":true,"kiv.mesh.port":0})";
}

inline sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Sends `target` to 127.0.0.1:`port` and reads until the server closes;
// the whole answer, head and body.
inline std::string askFor(int port, std::string_view target)
{
    std::string answer;
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return answer;
    auto address = loopback(port);
    timeval timeout { 10, 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::write(socket, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            for (ssize_t got = 0; (got = ::read(socket, chunk, sizeof chunk)) > 0;)
                answer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return answer;
}

// Whether a new listener could take 127.0.0.1:`port` now.
inline bool canListenOn(int port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(port);
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 1) == 0;
    ::close(socket);
    return bound;
}

} // namespace kiv
