#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::llm {

// The slot through which the memory workers, which sit below the brain, reach
// whatever completion service the running brain offers. Holds at most one
// handler; the brain fills it at start-up.
class LLMBridgeRegistry {
public:
    // Takes the system prompt and the user prompt; answers with the reply
    // text or nothing. May be called from several threads at once.
    using Handler = std::function<std::optional<std::string>(const std::string& system, const std::string& user)>;

    LLMBridgeRegistry() = default;
    LLMBridgeRegistry(const LLMBridgeRegistry&) = delete;
    LLMBridgeRegistry& operator=(const LLMBridgeRegistry&) = delete;

    // Replaces the stored handler; an empty function empties the slot.
    void registerHandler(Handler handler);

    bool isAvailable() const;

    // Nothing when the slot is empty or the handler answers nothing or the
    // empty text; otherwise the handler's text unchanged. A call that has
    // started keeps the handler it started with, whatever is registered
    // meanwhile. No time limit is applied here.
    std::optional<std::string> tryBridge(const std::string& system, const std::string& user) const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Handler> m_handler;
};

} // namespace kiv::llm
