#pragma once

#include "KivMesh/Transport/MeshServiceAdvertiser.h"
#include "KivMesh/Transport/MeshTransportError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::mesh {

// One advertised service as a browse reports it: who and where it is
// announced, with its TXT record. The address is looked up only when the
// service is dialled (`ServiceDirectory::resolve`).
struct ServiceRecord {
    std::string instance;
    std::string type;
    std::string domain { "local." };
    // 0: no interface.
    int interfaceIndex { 0 };
    std::map<std::string, std::string> txt;

    // "<instance>.<type>.<domain>%<interface>", stable for one result and
    // different between results; it is the result's key in the browser.
    std::string description() const;
    bool operator==(const ServiceRecord&) const = default;
};

struct ServiceAddress {
    std::string host;
    std::uint16_t port { 0 };
};

// A running browse; destroying it ends the browse, and no result set is
// delivered once the destructor has returned.
class ServiceBrowse {
public:
    virtual ~ServiceBrowse() = default;
};

// Where this machine's services are announced and found: the system's
// mDNS daemon, a folder shared by programs on one machine, or a table shared
// by brains in one process.
class ServiceDirectory {
public:
    // Each call holds the complete current set of services of the type.
    using OnResults = std::function<void(const std::vector<ServiceRecord>&)>;

    virtual ~ServiceDirectory() = default;

    // An advertiser that announces services of `type` reachable at `host`.
    virtual std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string& host, const std::string& type) = 0;
    std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string& host) { return advertiser(host, MeshServiceAdvertiser::defaultServiceType); }
    // Fails with a message naming why browsing cannot run here.
    virtual std::expected<std::unique_ptr<ServiceBrowse>, std::string> browse(const std::string& type, OnResults onResults) = 0;
    // The current address of a browsed service, when it still has one.
    virtual std::optional<ServiceAddress> resolve(const ServiceRecord& record) = 0;
};

// Browse results come from anyone on the network: a service is ignored when
// its instance name is too long, and a TXT record that is too large is
// dropped (the service stays, without it).
namespace discoverylimits {
inline constexpr std::size_t maxInstanceBytes = 63;
inline constexpr std::size_t maxTXTBytes = 1300;
inline constexpr std::size_t maxTXTKeys = 32;
} // namespace discoverylimits

// The record as it may be passed on, or nothing when it is to be ignored.
std::optional<ServiceRecord> screenedRecord(ServiceRecord record);
// Whether a resolved host may be dialled: an IP literal or a ".local" name.
bool isDialableHost(const std::string& host);

// Brains in one process, each announcing and browsing through the same
// table. Result sets reach browsers in the order the changes were made.
class InProcessServiceDirectory final : public ServiceDirectory {
public:
    InProcessServiceDirectory();
    ~InProcessServiceDirectory() override;

    using ServiceDirectory::advertiser;
    std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string& host, const std::string& type) override;
    std::expected<std::unique_ptr<ServiceBrowse>, std::string> browse(const std::string& type, OnResults onResults) override;
    std::optional<ServiceAddress> resolve(const ServiceRecord& record) override;

    struct Table;

private:
    std::shared_ptr<Table> m_table;
};

} // namespace kiv::mesh
