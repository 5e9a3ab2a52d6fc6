#pragma once

#include <functional>
#include <map>
#include <string>

namespace kiv::brain {

enum class ImmuneSource { runtime, build, agent, confabulation, threat };
enum class ImmuneSeverity { info, warn, error, critical };

// What a component reports to the immune bus about its own health.
struct ImmuneEventReport {
    ImmuneSource source;
    ImmuneSeverity severity;
    std::string kind; // snake_case
    std::string message;
    std::map<std::string, std::string> context;
};

// The immune bus's publish call, as components see it. It must hand the
// event on without waiting for delivery. Left empty, reports go nowhere.
using ImmunePublisher = std::function<void(ImmuneEventReport)>;

} // namespace kiv::brain
