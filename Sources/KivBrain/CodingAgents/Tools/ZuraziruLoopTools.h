#pragma once

#include "KivBrain/CodingAgents/Queue/ZuraziruScheduler.h"
#include "KivBrain/Tools/ToolFamily.h"
#include "KivUserDefaults/UserDefaults.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The tools through which a model creates, lists and removes prompt loops.
// Loops start coding tasks, so creating one needs coding-agent routing on and
// a watched file inside one of the folders coding tasks may work in.
class ZuraziruLoopTools {
public:
    struct Services {
        std::shared_ptr<ZuraziruScheduler> scheduler;
        defaults::UserDefaults settings;
        std::string homeDirectory;
    };

    explicit ZuraziruLoopTools(Services services);

    // The family the tool bootstrap registers under "zuraziru_loop"; it keeps these tools alive.
    static ToolFamily family(std::shared_ptr<const ZuraziruLoopTools> tools);

    // "interval_seconds": a whole number, a decimal integer text, else a
    // number truncated toward zero; 0 otherwise.
    static std::int64_t intervalOf(const ToolArguments& args);
    static nlohmann::json serialize(const ZuraziruScheduler::Loop& loop);

private:
    std::string execCreate(const ToolArguments& args) const;
    std::string execList(const ToolArguments& args) const;
    std::string execDelete(const ToolArguments& args) const;
    std::string unknownTool(const std::string& name) const;
    bool insideAllowedRoot(const std::string& path) const;

    Services m_services;
};

} // namespace kiv::brain
