#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>

namespace kiv::foreman {
class Foreman;
}

namespace kiv::brain {

struct HarnessFleet;

// The coding-task foreman over foreman.db, and the coding-agent fleet (task
// output channels, the activity list, the instances and their load
// balancer). A foreman that cannot open leaves its routes answering 503 and
// the brain running.
class ForemanAssembly {
public:
    ForemanAssembly(BrainShared& shared, const BrainOptions& options);
    ~ForemanAssembly();
    ForemanAssembly(const ForemanAssembly&) = delete;
    ForemanAssembly& operator=(const ForemanAssembly&) = delete;

    void offerRoutes(GatewayServices& services, immune::ImmuneBus* immuneBus) const;
    void stop();

    std::shared_ptr<foreman::Foreman> foreman;
    std::unique_ptr<HarnessFleet> harness;
};

} // namespace kiv::brain
