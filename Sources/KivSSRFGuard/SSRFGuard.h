#pragma once

#include "KivHttp/HttpClient.h"
#include "KivSSRFGuard/IPAddress.h"
#include "KivSSRFGuard/Resolver.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::ssrf {

// The instance-metadata service name of a major public cloud, refused by
// name next to "localhost" since it is only reachable from inside that cloud.
inline constexpr std::string_view kCloudMetadataHost = "metadata.google.internal";

// Screens a URL that came from outside our own code (a user, a model, a
// peer) before anything connects to it: only public internet addresses
// pass. Answers nothing when the URL may be used, else a one-line refusal
// beginning "Blocked: " that callers pass on unchanged. Resolves the host
// name, blocking the calling thread. Through the user's proxy (see
// http::proxyFor), which resolves the name itself, a name this machine
// cannot resolve is judged as a name (and an address literal as its
// address); one it can resolve is judged by its addresses too.
std::optional<std::string> validateURLForSSRF(std::string_view url, const Resolver& resolver = systemResolver());

// The same screening, and on success the addresses the host was checked
// against. A caller that connects must connect to exactly these (pass them
// as HttpClient's pinned addresses): resolving the name again could answer
// with a private address the guard never saw.
std::expected<http::PinnedAddresses, std::string> checkURLForSSRF(std::string_view url,
    const Resolver& resolver = systemResolver());

// The screening for a peer on the person's own network (LAN or tailnet),
// over the same address table: private and tailnet addresses pass, this
// machine (loopback, unspecified), link-local, multicast, reserved ranges
// and the cloud metadata name are refused. Same answers as checkURLForSSRF.
std::expected<http::PinnedAddresses, std::string> checkPeerURLForSSRF(std::string_view url,
    const Resolver& resolver = systemResolver());

// validateURLForSSRF's screening in the shape a bounded fetch's session
// takes as its screen (kiv::net::TargetScreen), so the first URL and every
// redirect hop are checked and then connected to at the checked addresses
// only, or, through the user's proxy, asked of the proxy by the checked name.
using FetchScreen = std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)>;
FetchScreen fetchScreen(const Resolver& resolver = systemResolver());

// Not on the public internet: this network, private, tailnet, loopback,
// link-local, protocol-assignment, benchmarking, multicast, reserved and
// broadcast ranges. Fewer than four bytes are not private.
bool isPrivateIPv4(std::span<const std::uint8_t> bytes);
// Unspecified, loopback, unique local, link-local, site-local, multicast,
// and every form that carries an IPv4 address (mapped, compatible, 6to4,
// both NAT64 prefixes) judged as that IPv4 address.
bool isPrivateIPv6(std::span<const std::uint8_t, 16> bytes);

} // namespace kiv::ssrf
