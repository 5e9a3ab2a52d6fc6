#pragma once

#include "KivWebOps/WebSearchEngine.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webops {

// The web_search and web_fetch tools, answered in plain text, over the one
// engine the program holds. The engine can be replaced while calls run: a
// call keeps the engine it started with.
class WebOpsTools {
public:
    static constexpr int kDefaultMaxResults = 5;
    static constexpr int kDefaultMaxChars = 4000;

    // What the research cycle reads the web through: a query or a URL in,
    // the engine's text out, with the engine read afresh on every call.
    using SearchCallback = std::function<std::string(const std::string& query)>;
    using FetchCallback = std::function<std::string(const std::string& url)>;

    static const std::vector<std::string>& toolNames();
    // Nothing for any name but the two tool names.
    static std::optional<nlohmann::json> definition(std::string_view name);

    // Without an engine, one with the default options.
    explicit WebOpsTools(std::shared_ptr<const WebSearchEngine> engine = {});

    std::string execute(std::string_view toolName, const nlohmann::json::object_t& args) const;
    // The same answer, telling a failure (a missing argument too) from a result.
    WebAnswer answer(std::string_view toolName, const nlohmann::json::object_t& args) const;

    std::shared_ptr<const WebSearchEngine> engine() const;
    void setEngine(std::shared_ptr<const WebSearchEngine> engine);

    // Searches with kDefaultMaxResults results; fetches cut at kDefaultMaxChars.
    SearchCallback researchSearch() const;
    FetchCallback researchFetch() const;

private:
    struct EngineSlot {
        mutable std::mutex lock;
        std::shared_ptr<const WebSearchEngine> engine;

        std::shared_ptr<const WebSearchEngine> current() const;
    };

    std::shared_ptr<EngineSlot> m_slot;
};

} // namespace kiv::webops
