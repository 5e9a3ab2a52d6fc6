#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kiv::mesh {

// Announces a listening node on the local network (the service
// "_kiv-mesh._tcp" with the node id as its name), and takes it back.
class MeshServiceAdvertiser {
public:
    static constexpr const char* defaultServiceType = "_kiv-mesh._tcp";

    virtual ~MeshServiceAdvertiser() = default;
    virtual void advertise(std::uint16_t port, const std::string& serviceName, const std::map<std::string, std::string>& txtRecord) = 0;
    virtual void withdraw() = 0;
};

// For a node that is not announced: peers reach it only by its address.
class NoServiceAdvertiser final : public MeshServiceAdvertiser {
public:
    void advertise(std::uint16_t, const std::string&, const std::map<std::string, std::string>&) override { }
    void withdraw() override { }
};

} // namespace kiv::mesh
