#pragma once

#include "KivBase/Error.h"
#include "KivSSRFGuard/IPAddress.h"

#include <string>
#include <vector>

namespace kiv::ssrf {

// Turns a host name (or a literal address) into the addresses a connection
// to it would use, in the resolver's order.
class Resolver {
public:
    virtual ~Resolver() = default;
    // An error, or at least one address.
    virtual Expected<std::vector<IPAddress>> resolve(const std::string& host) const = 0;
};

// The system resolver (getaddrinfo): any family, stream sockets, no flags.
// Blocks the calling thread until it answers.
class SystemResolver final : public Resolver {
public:
    Expected<std::vector<IPAddress>> resolve(const std::string& host) const override;
};

const Resolver& systemResolver();

} // namespace kiv::ssrf
