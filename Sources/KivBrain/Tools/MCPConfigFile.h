#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kiv::brain {

// The MCP configuration a coding agent is started with: where the kiv-forge
// endpoint answers and the per-launch token it shows. The token is a
// credential, so the file is readable by the user alone, in a folder only the
// user can enter, and it is removed when the agent's run ends (when this
// object goes).
class MCPConfigFile {
public:
    static constexpr std::string_view fileName = "kiv-forge.mcp.json";

    // Writes the file into `folder`, made (or narrowed) to mode 0700.
    static Expected<std::unique_ptr<MCPConfigFile>> create(const std::filesystem::path& folder, std::uint16_t port, std::string_view token);

    // {"mcpServers": {"kiv-forge": {"type": "http", "url": ..., "headers":
    // {"Authorization": "Bearer <token>"}}}}; no headers for an empty token.
    static nlohmann::json contents(std::uint16_t port, std::string_view token);

    ~MCPConfigFile();
    MCPConfigFile(const MCPConfigFile&) = delete;
    MCPConfigFile& operator=(const MCPConfigFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit MCPConfigFile(std::filesystem::path path);

    std::filesystem::path m_path;
};

} // namespace kiv::brain
