#include "KivShell/AgentTerminalPersistence.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <fmt/format.h>

#include <cstdio>

namespace kiv::shell {

namespace {

// The list may name agents; it is the user's own.
constexpr mode_t sessionsFileMode = 0600;

json::Value encoded(const AgentTerminalSessionState& session)
{
    json::Value object = json::Value::object();
    object["sessionID"] = session.sessionID;
    if (session.agentID)
        object["agentID"] = *session.agentID;
    if (session.agentName)
        object["agentName"] = *session.agentName;
    object["title"] = session.title;
    object["viewMode"] = session.viewMode;
    return object;
}

Expected<AgentTerminalSessionState> fields(const json::Value& object)
{
    AgentTerminalSessionState session;
    session.sessionID = KIV_TRY(json::string(object, "sessionID"));
    session.agentID = KIV_TRY(json::optionalString(object, "agentID"));
    session.agentName = KIV_TRY(json::optionalString(object, "agentName"));
    session.title = KIV_TRY(json::string(object, "title"));
    session.viewMode = KIV_TRY(json::string(object, "viewMode"));
    return session;
}

Expected<AgentTerminalSessionState> decoded(const json::Value& object, std::size_t index)
{
    if (!object.is_object())
        return fail(fmt::format("session {} is not a JSON object", index));
    auto session = fields(object);
    if (!session)
        return fail(fmt::format("session {}: {}", index, session.error().message));
    return session;
}

Expected<std::vector<AgentTerminalSessionState>> decodedList(std::string_view bytes, const std::string& path)
{
    auto document = json::parse(bytes);
    if (!document)
        return fail(fmt::format("Terminal sessions file {} is not JSON: {}", path, document.error().message));
    if (!document->is_array())
        return fail(fmt::format("Terminal sessions file {} does not hold a JSON array", path));
    std::vector<AgentTerminalSessionState> sessions;
    for (std::size_t index = 0; index < document->size(); ++index) {
        auto session = decoded((*document)[index], index);
        if (!session)
            return fail(fmt::format("Terminal sessions file {} cannot be read: {}", path, session.error().message));
        sessions.push_back(std::move(*session));
    }
    return sessions;
}

} // namespace

std::optional<std::string> AgentTerminalPersistence::save(const std::vector<AgentTerminalSessionState>& sessions, const Configuration& configuration)
{
    if (!configuration.storageFile)
        return std::nullopt;
    json::Value list = json::Value::array();
    for (const auto& session : sessions)
        list.push_back(encoded(session));
    auto bytes = json::checkedDump(list, json::Layout::pretty);
    if (!bytes)
        return "Failed to save terminal sessions: " + bytes.error().message;
    auto written = base::writeFileAtomically(*configuration.storageFile, *bytes, sessionsFileMode);
    if (!written)
        return "Failed to save terminal sessions: " + written.error().message;
    return std::nullopt;
}

std::vector<AgentTerminalSessionState> AgentTerminalPersistence::load(const Configuration& configuration)
{
    auto sessions = loadStrict(configuration);
    if (!sessions)
        return {};
    return std::move(*sessions);
}

Expected<std::vector<AgentTerminalSessionState>> AgentTerminalPersistence::loadStrict(const Configuration& configuration)
{
    if (!configuration.storageFile || !base::fileExists(*configuration.storageFile))
        return std::vector<AgentTerminalSessionState> {};
    auto bytes = KIV_TRY(base::readFile(*configuration.storageFile));
    return decodedList(bytes, *configuration.storageFile);
}

void AgentTerminalPersistence::clear(const Configuration& configuration)
{
    if (configuration.storageFile)
        std::remove(configuration.storageFile->c_str());
}

} // namespace kiv::shell
