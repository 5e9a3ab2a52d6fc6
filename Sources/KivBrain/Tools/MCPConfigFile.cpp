/*
 * Writes the endpoint's address and bearer token to a JSON file that lasts as long as the returned
 * object: create() narrows the folder, writes the file and only then builds the owner, whose
 * destructor deletes it.
 */
#include "KivBrain/Tools/MCPConfigFile.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"

#include <sys/stat.h>

namespace kiv::brain {

nlohmann::json MCPConfigFile::contents(std::uint16_t port, std::string_view token)
{
    nlohmann::json server = { { "type", "http" },
        { "url", "http://127.0.0.1:" + std::to_string(port) + std::string(MCPForgeEndpoint::path) } };
    if (!token.empty())
        server["headers"] = { { "Authorization", "Bearer " + std::string(token) } };
    return { { "mcpServers", { { std::string(MCPForgeEndpoint::serverName), server } } } };
}

Expected<std::unique_ptr<MCPConfigFile>> MCPConfigFile::create(const std::filesystem::path& folder, std::uint16_t port, std::string_view token)
{
    KIV_TRY(base::createDirectories(folder.string(), kPrivateFolderMode));
    // A folder made earlier, by an older build or by hand, is narrowed too.
    if (::chmod(folder.c_str(), kPrivateFolderMode) != 0)
        return fail("Could not make " + folder.string() + " private; check that folder's owner.");
    auto path = folder / std::string(fileName);
    // Written only after the folder is narrowed, so the token never lands in a folder whose mode
    // could not be set.
    KIV_TRY(base::writeFileAtomically(path.string(), json::dump(contents(port, token), json::Layout::pretty), kPrivateFileMode));
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<MCPConfigFile>(new MCPConfigFile(std::move(path)));
}

MCPConfigFile::MCPConfigFile(std::filesystem::path path)
    : m_path(std::move(path))
{
}

MCPConfigFile::~MCPConfigFile()
{
    // With an error_code a failed removal is reported here instead of thrown from the destructor.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace kiv::brain
