#include "KivSettingsCore/MeshRuntimeApi.h"

namespace kiv::settings {

namespace {

class AbsentMeshRuntime final : public MeshRuntimeApi {
public:
    Status status() const override { return Status::stopped; }
    void start(std::function<void()> done) override { done(); }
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
