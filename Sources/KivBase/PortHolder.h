#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::base {

// The process that listens on a TCP port of this computer, as far as this
// account may look: a listener of another account's process is not found.
struct PortHolder {
    std::string name; // the program's name, as the kernel keeps it ("Kiv", "nginx")
    int pid { 0 };
};

std::optional<PortHolder> tcpPortHolder(std::uint16_t port);
// Whether any process listens on the TCP port, whoever it runs as.
bool tcpPortListened(std::uint16_t port);

// "another Kiv (process 1234)", "another program (nginx, process 99)", or
// "another program" when the holder cannot be seen.
std::string describedPortHolder(std::uint16_t port);

} // namespace kiv::base
