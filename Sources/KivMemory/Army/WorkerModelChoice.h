#pragma once

#include "KivMemory/Army/ArmyLog.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Which installed model a memory pass runs on. Each pass names the model it
// was made for; when the local server lists it, the pass runs on it, and
// otherwise on the first installed model of the general preference lists,
// said once. With no chat model installed at all the passes wait, and the
// model to pull is said once.
class WorkerModelChoice {
public:
    // The installed model names, or nothing when they cannot be listed.
    using ModelNames = std::function<std::optional<std::vector<std::string>>()>;
    static constexpr std::string_view kModelToPull = "llama3.2:3b";
    static constexpr std::string_view kLogSubsystem = "Memory";

    struct Options {
        ModelNames installed {};
        // Embedding models answer no prompt: never a pass's model.
        std::function<bool(std::string_view)> isEmbeddingModel {};
        ArmyLogSink log {};
    };

    explicit WorkerModelChoice(Options options);

    // The model to ask in place of `asked`: `asked` itself when the server
    // lists it or the list cannot be had (the call then meets what is
    // there); nothing when the server lists no chat model.
    std::optional<std::string> modelFor(std::string_view asked) const;

    // Whether `installed` is `asked` as the server names it ("x" and "x:latest").
    static bool names(std::string_view installed, std::string_view asked);

private:
    std::optional<std::string> inPlaceOf(const std::vector<std::string>& installed) const;
    void sayOnce(ArmyLogLevel level, std::string line) const;

    Options m_options;
    ArmyLog m_log;
    mutable std::mutex m_mutex;
    mutable std::set<std::string> m_said;
};

} // namespace kiv::memory
