#include "KivBrain/Assembly/ForemanAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Harness/HarnessFleet.h"
#include "KivBrain/Harness/ZuraziruLoadBalancer.h"
#include "KivForeman/Foreman.h"

namespace kiv::brain {

namespace {

// The task list as the activity routes read it.
class ForemanTaskSource final : public TaskForeman {
public:
    explicit ForemanTaskSource(std::shared_ptr<foreman::Foreman> foreman)
        : m_foreman(std::move(foreman))
    {
    }

    Expected<std::vector<ForemanTask>> allTasks() override
    {
        auto tasks = KIV_TRY(m_foreman->allTasks());
        std::vector<ForemanTask> listed;
        listed.reserve(tasks.size());
        for (auto& task : tasks) {
            listed.push_back({ task.id, task.module, task.description, statusOf(task.status), task.createdAt, task.startedAt, task.completedAt,
                task.ccPID, task.branch });
        }
        return listed;
    }

private:
    static ForemanTask::Status statusOf(foreman::TaskStatus status)
    {
        switch (status) {
        case foreman::TaskStatus::queued:
            return ForemanTask::Status::queued;
        case foreman::TaskStatus::dispatched:
            return ForemanTask::Status::dispatched;
        case foreman::TaskStatus::inProgress:
            return ForemanTask::Status::inProgress;
        case foreman::TaskStatus::complete:
            return ForemanTask::Status::complete;
        case foreman::TaskStatus::failed:
            return ForemanTask::Status::failed;
        }
        return ForemanTask::Status::failed;
    }

    std::shared_ptr<foreman::Foreman> m_foreman;
};

} // namespace

ForemanAssembly::ForemanAssembly(BrainShared& shared, const BrainOptions& options)
    : harness(HarnessFleet::make({ options.scheduler, options.mainQueue, *shared.log }))
{
    auto opened = foreman::Foreman::create(shared.layout.foremanDatabase(), options.foremanLauncher);
    if (!opened) {
        shared.log->emit(Severity::warn, "Foreman: init failed — " + opened.error().message + ". /v1/foreman/* will return 503.");
        return;
    }
    foreman = std::move(*opened);
}

ForemanAssembly::~ForemanAssembly() = default;

void ForemanAssembly::offerRoutes(GatewayServices& services, immune::ImmuneBus* immuneBus) const
{
    if (foreman)
        services.foreman = std::make_shared<ForemanTaskSource>(foreman);
    services.foremanRoutes = { foreman.get(), immuneBus, nullptr };
    auto* balancer = harness->balancer.get();
    services.health.healthyCodingAgentInstances = [balancer] { return static_cast<int>(balancer->instanceCount().healthy); };
    services.taskStreamHub = harness->streamHub;
}

void ForemanAssembly::stop()
{
    harness->stop();
}

} // namespace kiv::brain
