/*
 * Keeps one replaceable handler behind a mutex and runs it outside the lock, so a slow handler
 * holds up neither registration nor other calls.
 */
#include "KivLLM/LLMBridgeRegistry.h"

namespace kiv::llm {

void LLMBridgeRegistry::registerHandler(Handler handler)
{
    std::shared_ptr<const Handler> stored;
    // An empty function is stored as null, so a null check is enough before calling the handler.
    if (handler)
        stored = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(m_mutex);
    m_handler = std::move(stored);
}

bool LLMBridgeRegistry::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_handler != nullptr;
}

std::optional<std::string> LLMBridgeRegistry::tryBridge(const std::string& system, const std::string& user) const
{
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        // The copied pointer keeps the handler alive if it is replaced mid-call.
        handler = m_handler;
    }
    if (!handler)
        return std::nullopt;
    std::optional<std::string> reply = (*handler)(system, user);
    if (!reply || reply->empty())
        return std::nullopt;
    return reply;
}

} // namespace kiv::llm
