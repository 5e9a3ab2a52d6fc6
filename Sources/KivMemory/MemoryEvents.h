#pragma once

#include <functional>
#include <map>
#include <string>

namespace kiv::memory {

enum class MemoryEventSeverity {
    info,
    warn,
    error,
    critical,
};

// A failure the memory stores announce to whoever watches the process's
// health. `source` is the failure family ("runtime"), `code` the kind
// ("memory_db_open_failed", ...).
struct MemoryEvent {
    std::string source;
    MemoryEventSeverity severity { MemoryEventSeverity::error };
    std::string code;
    std::string message;
    std::map<std::string, std::string> context;
};

// Where the stores send their events; an empty sink drops them. Called on the
// failing caller's thread, so a sink that forwards to a bus must not block.
using MemoryEventSink = std::function<void(const MemoryEvent&)>;

inline void publish(const MemoryEventSink& sink, MemoryEvent event)
{
    if (sink)
        sink(event);
}

} // namespace kiv::memory
