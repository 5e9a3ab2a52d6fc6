/*
 * Looks a host up with getaddrinfo and copies each IPv4 or IPv6 entry into an IPAddress, so the
 * result outlives the freed list. A failed lookup and a list without such entries both become
 * errors, which keeps a successful result non-empty.
 */
#include "KivSSRFGuard/Resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace kiv::ssrf {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

Expected<std::vector<IPAddress>> SystemResolver::resolve(const std::string& host) const
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // With no socket type set, getaddrinfo may list one address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    int status = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
    // Takes ownership before the status check, so every return frees the list; a null raw never
    // reaches freeaddrinfo.
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    if (status != 0)
        return fail("cannot resolve '" + host + "': " + gai_strerror(status));

    std::vector<IPAddress> addresses;
    for (auto* entry = list.get(); entry; entry = entry->ai_next) {
        IPAddress address;
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &v4->sin_addr, sizeof v4->sin_addr);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.family = IPAddress::Family::v6;
            std::memcpy(address.bytes.data(), &v6->sin6_addr, sizeof v6->sin6_addr);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    if (addresses.empty())
        return fail("'" + host + "' has no IPv4 or IPv6 address");
    return addresses;
}

const Resolver& systemResolver()
{
    // Built once, on the first call, even when threads race; the reference stays valid until
    // static destruction.
    static const SystemResolver resolver;
    return resolver;
}

} // namespace kiv::ssrf
