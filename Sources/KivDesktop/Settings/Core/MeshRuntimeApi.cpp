#include "KivSettingsCore/MeshRuntimeApi.h"

namespace kiv::settings {

namespace {

// Each `done` runs inside the call, before it returns, and must not be empty. Status stays stopped
// even after start; destroyIdentity comes from the base class and so goes through stop.
class AbsentMeshRuntime final : public MeshRuntimeApi {
public:
    Status status() const override { return Status::stopped; }
    void start(std::function<void()> done) override { done(); }
    void stop(std::function<void()> done) override { done(); }
    void mintInvite(std::string, std::vector<std::string>, std::chrono::seconds, std::function<void(MintAnswer)> done) override
    {
        done(std::unexpected(Error { "" }));
    }
};

} // namespace

std::shared_ptr<MeshRuntimeApi> absentMeshRuntime()
{
    return std::make_shared<AbsentMeshRuntime>();
}

} // namespace kiv::settings

namespace kiv::settings {

namespace {

// Runs no outside tool; unknown claims neither that peers are let in nor that they are blocked.
class AbsentFirewallProbe final : public FirewallProbe {
public:
    Answer stateForRunningApp() override { return { State::unknown, "socketfilterfw not at expected path" }; }
};

} // namespace

std::shared_ptr<FirewallProbe> absentFirewallProbe()
{
    return std::make_shared<AbsentFirewallProbe>();
}

} // namespace kiv::settings
