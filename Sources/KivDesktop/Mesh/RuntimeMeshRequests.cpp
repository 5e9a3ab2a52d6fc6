#include "KivDesktop/Mesh/RuntimeMeshRequests.h"

#include "KivBrain/Brain.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivMesh/Runtime/MeshRuntime.h"

namespace kiv::desktop {

namespace {

mesh::MeshRuntime* runtimeOf(const std::shared_ptr<brain::Brain>& brain)
{
    if (!brain)
        return nullptr;
    auto* mesh = brain->hostedServices().mesh;
    return mesh ? mesh->node() : nullptr;
}

} // namespace

RuntimeMeshRequests::RuntimeMeshRequests(BrainHost& brainHost)
    : m_brain(brainHost.brain())
{
    m_followBrain = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this, host = &brainHost] {
        std::lock_guard lock(m_mutex);
        m_brain = host->brain();
    });
}

RuntimeMeshRequests::~RuntimeMeshRequests() { QObject::disconnect(m_followBrain); }

std::shared_ptr<brain::Brain> RuntimeMeshRequests::runningBrain() const
{
    std::lock_guard lock(m_mutex);
    return m_brain.lock();
}

std::set<std::string> RuntimeMeshRequests::sameOwnerNodeIDs()
{
    auto brain = runningBrain();
    auto* runtime = runtimeOf(brain);
    return runtime ? runtime->sameOwnerNodeIDs() : std::set<std::string> {};
}

std::optional<MeshRequests::Reply> RuntimeMeshRequests::requestOverMesh(const std::string& nodeID, const std::string& method,
    const std::string& path, const std::map<std::string, std::string>& headers, const std::optional<std::string>& body, std::chrono::seconds timeout)
{
    auto brain = runningBrain();
    auto* runtime = runtimeOf(brain);
    if (!runtime)
        return std::nullopt;
    auto answer = runtime->requestOverMesh(nodeID, method, path, headers, body.value_or(""), timeout);
    if (!answer)
        return std::nullopt;
    return Reply { answer->statusCode, std::move(answer->headers), std::move(answer->body) };
}

} // namespace kiv::desktop
