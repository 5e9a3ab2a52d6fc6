#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"

namespace kiv::brain {

namespace {

// Repairs are started by the immune system's triage and always ask first.
constexpr std::string_view repairCaller = "drevn";

} // namespace

std::string_view steeringCaller(const CCTask& task)
{
    if (task.queuedByTaskID)
        return {};
    return task.callerAgentID;
}

bool runsUnattended(const CCTask& task)
{
    if (task.origin != TaskOrigin::inApp || task.supervised)
        return false;
    return task.queuedByTaskID || task.callerAgentID != repairCaller;
}

TaskCaller callerOf(const CCTask& task)
{
    return { .taskID = task.id, .origin = task.origin, .unattended = runsUnattended(task) };
}

} // namespace kiv::brain
