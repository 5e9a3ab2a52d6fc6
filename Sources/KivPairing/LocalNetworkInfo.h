#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::pairing {

// Which IPv4 addresses this computer has, which one to offer a phone, and
// its name on the tailnet. No state of its own; callable from any thread.
namespace localnetwork {

inline constexpr std::chrono::seconds tailscaleLookupLimit { 5 };
// What tailscaled names the interface it makes ("tailscale0").
inline constexpr std::string_view tailscaleInterfacePrefix = "tailscale";

struct Address {
    std::string ip;
    std::string interface;
    // On Tailscale's own interface, in its 100.64.0.0/10 block.
    bool isTailscale { false };
    bool operator==(const Address&) const = default;
};

// One IPv4 address as the system lists it: interface name, numeric text.
using ListedAddress = std::pair<std::string, std::string>;

// Every usable IPv4 address of this computer, in the system's order.
std::vector<Address> all();
// The usable ones of a listing: 127.0.0.1 and 169.254.x.x are dropped.
std::vector<Address> usable(const std::vector<ListedAddress>& listed);
// A private LAN address first, then a tailnet one, then any; "127.0.0.1" for none.
std::string primary();
std::string primaryOf(const std::vector<Address>& addresses);
std::optional<std::string> tailscaleIP();
std::optional<std::string> tailscaleIPOf(const std::vector<Address>& addresses);
// This computer's DNS name on the tailnet from `tailscale status --json`,
// without the trailing dot; nothing without the tool or after the time limit.
std::optional<std::string> tailscaleHost();
// The DNS name in the tool's JSON answer.
std::optional<std::string> tailscaleHostFromStatus(std::string_view statusJSON);

bool isRFC1918(std::string_view ip);
bool isTailscaleCGNAT(std::string_view ip);

// The name people know this computer by: PRETTY_HOSTNAME of
// /etc/machine-info, else the host name; nothing when neither is set.
std::optional<std::string> computerName(const std::string& machineInfoPath = "/etc/machine-info");

} // namespace localnetwork

} // namespace kiv::pairing
