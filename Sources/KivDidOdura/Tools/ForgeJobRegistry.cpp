#include "KivDidOdura/Tools/ForgeJobRegistry.h"

#include "KivBase/NlohmannJson.h"

namespace kiv::didodura {

ForgeJobStatus ForgeJobStatus::queued(std::string manifestPath)
{
    ForgeJobStatus status;
    status.state = State::queued;
    status.manifestPath = std::move(manifestPath);
    return status;
}

ForgeJobStatus ForgeJobStatus::building(std::string manifestPath)
{
    ForgeJobStatus status;
    status.state = State::building;
    status.manifestPath = std::move(manifestPath);
    return status;
}

ForgeJobStatus ForgeJobStatus::failed(std::string error)
{
    ForgeJobStatus status;
    status.state = State::failed;
    status.error = std::move(error);
    return status;
}

std::string_view ForgeJobStatus::label() const
{
    switch (state) {
    case State::queued:
        return "queued";
    case State::building:
        return "building";
    case State::installed:
        return "installed";
    case State::failed:
        return "failed";
    }
    return "failed";
}

void ForgeJobStatus::addFields(nlohmann::json& object) const
{
    switch (state) {
    case State::queued:
    case State::building:
        object["manifestPath"] = manifestPath;
        return;
    case State::installed:
        object["targetAppID"] = targetAppID;
        object["displayName"] = displayName;
        object["dylibPath"] = dylibPath;
        object["id"] = moduleID;
        object["installedAt"] = time::iso8601(installedAt);
        object["autoInstalled"] = autoInstalled;
        object["openedInDock"] = openedInDock;
        return;
    case State::failed:
        object["error"] = error;
        return;
    }
}

void ForgeJobRegistry::set(const std::string& id, ForgeJobStatus status)
{
    std::lock_guard lock(m_mutex);
    auto [entry, inserted] = m_jobs.insert_or_assign(id, std::move(status));
    (void)entry;
    if (!inserted)
        return;
    m_order.push_back(id);
    while (m_order.size() > kMaxJobs) {
        m_jobs.erase(m_order.front());
        m_dropped.insert(m_order.front());
        m_droppedOrder.push_back(std::move(m_order.front()));
        m_order.pop_front();
    }
    while (m_droppedOrder.size() > kMaxDroppedIDs) {
        m_dropped.erase(m_droppedOrder.front());
        m_droppedOrder.pop_front();
    }
}

bool ForgeJobRegistry::wasDropped(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    return m_dropped.contains(id);
}

std::optional<ForgeJobStatus> ForgeJobRegistry::get(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return std::nullopt;
    return found->second;
}

} // namespace kiv::didodura
