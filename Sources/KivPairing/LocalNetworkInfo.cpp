/*
 * Lists this computer's IPv4 addresses, picks one to offer, and finds its tailnet and display
 * names. Address data flows one way: systemListing reads the interfaces, usable filters and tags
 * them, and primaryOf or tailscaleIPOf choose from the tagged list, so the choosing works on any
 * list handed in. Nothing is cached: all, primary and tailscaleIP each list the interfaces afresh.
 * tailscaleHost runs an outside program and blocks its caller until that ends or times out.
 */
#include "KivPairing/LocalNetworkInfo.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <array>
#include <charconv>
#include <ifaddrs.h>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::pairing::localnetwork {

namespace {

constexpr std::size_t numericHostBufferBytes = 1025;
// An answer above this size is marked truncated, and tailscaleHost then drops it whole instead of
// parsing a part.
constexpr std::size_t maxStatusBytes = 1024 * 1024;
constexpr std::size_t maxMachineInfoBytes = 64 * 1024;
// Tried in this order; the first executable one decides the lookup.
constexpr std::array<std::string_view, 3> tailscaleToolPaths { "/usr/bin/tailscale", "/usr/local/bin/tailscale", "/snap/bin/tailscale" };

// The four numbers of a dotted address; pieces that are not integers are
// passed over, so "10..1.2.3" still reads as four.
std::optional<std::array<long, 4>> quad(std::string_view ip)
{
    std::array<long, 4> numbers {};
    std::size_t count = 0;
    for (auto piece : text::split(ip, '.', text::EmptyPieces::drop)) {
        // std::from_chars takes a minus sign but no plus, so "+10" is made to read as 10 here.
        if (piece.starts_with('+'))
            piece.remove_prefix(1);
        long value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end test refuses a partly numeric piece: "10a" stops at the "a" and is passed over,
        // not read as 10. A number too large for long is passed over too.
        if (error != std::errc() || end != piece.data() + piece.size() || piece.empty())
            continue;
        // A fifth number fails the whole address: "1.2.3.4.5" gives nothing, not its first four.
        if (count == numbers.size())
            return std::nullopt;
        numbers[count++] = value;
    }
    if (count != numbers.size())
        return std::nullopt;
    return numbers;
}

std::vector<ListedAddress> systemListing()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || !list)
        return {};
    // The entries point into this one list, so names and addresses are copied into strings before
    // it is freed on return.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<ListedAddress> listed;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read. Keeping only AF_INET also makes sizeof(sockaddr_in) the right length below.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        std::array<char, numericHostBufferBytes> host {};
        // NI_NUMERICHOST yields the dotted text without asking a name server.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        listed.emplace_back(entry->ifa_name ? entry->ifa_name : "", std::string(host.data()));
    }
    return listed;
}

std::optional<std::string> unquoted(std::string_view value)
{
    auto trimmed = text::trimmedWhitespace(value);
    // Takes off one matching pair: "Desk" in double quotes gives Desk, while a value opened with
    // one kind and closed with the other stays whole. The size test keeps a lone quote from
    // serving as both ends.
    if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') && trimmed.back() == trimmed.front())
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

} // namespace

bool isRFC1918(std::string_view ip)
{
    auto numbers = quad(ip);
    if (!numbers)
        return false;
    const auto [a, b, c, d] = *numbers;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool isTailscaleCGNAT(std::string_view ip)
{
    auto numbers = quad(ip);
    return numbers && (*numbers)[0] == 100 && (*numbers)[1] >= 64 && (*numbers)[1] <= 127;
}

std::vector<Address> usable(const std::vector<ListedAddress>& listed)
{
    std::vector<Address> addresses;
    for (const auto& [interface, ip] : listed) {
        if (ip == "127.0.0.1" || ip.starts_with("169.254."))
            continue;
        // Tailscale's own interface; the same block elsewhere is a carrier's.
        addresses.push_back({ ip, interface, isTailscaleCGNAT(ip) && interface.starts_with(tailscaleInterfacePrefix) });
    }
    return addresses;
}

std::vector<Address> all() { return usable(systemListing()); }

std::string primaryOf(const std::vector<Address>& addresses)
{
    if (addresses.empty())
        return "127.0.0.1";
    for (const auto& address : addresses) {
        // A list from usable never has a private address tagged as Tailscale, since the blocks do
        // not overlap; the second test matters for lists built elsewhere.
        if (isRFC1918(address.ip) && !address.isTailscale)
            return address.ip;
    }
    if (auto tailnet = tailscaleIPOf(addresses))
        return *tailnet;
    // Reached when there is neither a private nor a tailnet address, for example with a public
    // address alone.
    return addresses.front().ip;
}

std::string primary() { return primaryOf(all()); }

std::optional<std::string> tailscaleIPOf(const std::vector<Address>& addresses)
{
    for (const auto& address : addresses) {
        if (address.isTailscale)
            return address.ip;
    }
    return std::nullopt;
}

std::optional<std::string> tailscaleIP() { return tailscaleIPOf(all()); }

std::optional<std::string> tailscaleHostFromStatus(std::string_view statusJSON)
{
    auto document = json::parse(statusJSON);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto* self = json::find(*document, "Self");
    if (!self || !self->is_object())
        return std::nullopt;
    auto name = json::stringIfPresent(*self, "DNSName");
    if (!name || name->empty())
        return std::nullopt;
    if (name->ends_with('.'))
        name->pop_back();
    return name;
}

std::optional<std::string> tailscaleHost()
{
    for (auto path : tailscaleToolPaths) {
        const std::string tool(path);
        if (::access(tool.c_str(), X_OK) != 0)
            continue;
        process::SpawnOptions spawn;
        spawn.program = tool;
        spawn.arguments = { "status", "--json" };
        spawn.error = process::OutputMode::Null;
        process::RunOptions run;
        run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(tailscaleLookupLimit);
        run.outputLimit = maxStatusBytes;
        auto result = process::run(spawn, run);
        // A tool that is present but fails ends the lookup; the next path is not tried, so the
        // wait stays within one time limit.
        if (!result || result->timedOut || result->outputTruncated || result->status.kind != process::ExitStatus::Kind::Exited || result->status.code != 0)
            return std::nullopt;
        return tailscaleHostFromStatus(result->standardOutput);
    }
    return std::nullopt;
}

std::optional<std::string> computerName(const std::string& machineInfoPath)
{
    if (auto info = base::readRegularFileNoFollow(machineInfoPath, maxMachineInfoBytes)) {
        for (auto line : text::lines(*info)) {
            constexpr std::string_view key = "PRETTY_HOSTNAME=";
            if (line.starts_with(key)) {
                // An empty value does not end the search: a later line may still give a name, and
                // after the last one the host name is used.
                if (auto name = unquoted(line.substr(key.size())))
                    return name;
            }
        }
    }
    std::array<char, 256> host {};
    // gethostname may leave a shortened name unterminated. Holding back the last byte of the
    // zeroed array keeps a terminator there.
    if (::gethostname(host.data(), host.size() - 1) != 0 || host[0] == '\0')
        return std::nullopt;
    return std::string(host.data());
}

} // namespace kiv::pairing::localnetwork
