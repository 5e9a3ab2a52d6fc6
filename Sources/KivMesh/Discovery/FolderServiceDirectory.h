#pragma once

#include "KivMesh/Discovery/ServiceDirectory.h"

#include <string>

namespace kiv::mesh {

// Programs on one machine announcing to each other through a folder: each
// advertisement is one small JSON file there (0600, in a 0700 folder,
// written whole by a rename), removed when it is withdrawn. A file whose
// program is gone is not reported. Browsing watches the folder.
class FolderServiceDirectory final : public ServiceDirectory {
public:
    static constexpr const char* environmentVariable = "KIV_MESH_DISCOVERY_DIR";
    static constexpr std::size_t maxFileBytes = 8 * 1024;

    explicit FolderServiceDirectory(std::string folder);

    using ServiceDirectory::advertiser;
    std::shared_ptr<MeshServiceAdvertiser> advertiser(const std::string& host, const std::string& type) override;
    std::expected<std::unique_ptr<ServiceBrowse>, std::string> browse(const std::string& type, OnResults onResults) override;
    std::optional<ServiceAddress> resolve(const ServiceRecord& record) override;

    const std::string& folder() const { return m_folder; }

private:
    const std::string m_folder;
};

} // namespace kiv::mesh
