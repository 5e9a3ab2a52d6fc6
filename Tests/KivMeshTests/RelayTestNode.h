#pragma once

// A node identity whose keys live in memory, and the event loop its relay
// connections run on, for the relay's tests.

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Transport/MeshIO.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::meshtest {

struct RelayTestNode {
    RelayTestNode() { identity.initialize(); }

    std::string nodeID() const { return identity.nodeID(); }
    std::string keyAgreementKey() const { return identity.keyAgreementPublicKeyHex(); }
    bool logged(std::string_view text) const
    {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    mutable std::mutex mutex;
    std::map<std::string, std::string, std::less<>> keys;
    std::vector<std::string> lines;
    std::shared_ptr<mesh::MeshIO> io = mesh::MeshIO::start();
    mesh::MeshIdentity identity {
        { [this](std::string_view account) -> std::optional<std::string> {
             std::lock_guard lock(mutex);
             auto found = keys.find(account);
             return found == keys.end() ? std::nullopt : std::optional(found->second);
         },
            [this](std::string_view value, std::string_view account) {
                std::lock_guard lock(mutex);
                keys[std::string(account)] = std::string(value);
                return true;
            },
            [this](std::string_view account) {
                std::lock_guard lock(mutex);
                return keys.erase(std::string(account)) > 0;
            } },
        {}, [this](mesh::MeshIdentityLogLevel, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
    };
};

} // namespace kiv::meshtest
