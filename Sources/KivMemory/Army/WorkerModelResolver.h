#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The kinds of background model work.
enum class WorkerRole {
    extraction,
    retrieval,
    repair,
    reflection,
    chat,
    code,
    voice,
};

inline constexpr std::array<WorkerRole, 7> allWorkerRoles {
    WorkerRole::extraction,
    WorkerRole::retrieval,
    WorkerRole::repair,
    WorkerRole::reflection,
    WorkerRole::chat,
    WorkerRole::code,
    WorkerRole::voice,
};

std::string_view rawValue(WorkerRole role);

// Picks, for a kind of work, the first model of a fixed preference list that
// the local model server has installed, and keeps that choice until
// `invalidate`. The answer is the list's name, not the installed one: an
// installed "qwen2.5:7b-instruct-q8_0" answers "qwen2.5:7b".
class WorkerModelResolver {
public:
    // The installed model names, or nothing when they cannot be listed.
    using ModelNames = std::function<std::optional<std::vector<std::string>>()>;

    explicit WorkerModelResolver(ModelNames modelNames);

    // The role's candidates, most preferred first.
    static std::vector<std::string> priorityList(WorkerRole role);

    // Nothing when no candidate is installed or the list cannot be had;
    // such misses are not remembered.
    std::optional<std::string> resolve(WorkerRole role);
    void invalidate();

private:
    ModelNames m_modelNames;
    std::mutex m_cacheLock;
    std::map<WorkerRole, std::string> m_cache;
};

} // namespace kiv::memory
