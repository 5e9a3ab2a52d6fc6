#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/HttpClient.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

// The chat models the local Ollama server holds, for the Mind page's models
// card: GET "<base>/api/tags", embedding models left out, sorted. The card
// only reads. Main thread only; the fetch runs on a thread of its own.
class InstalledModels {
public:
    static constexpr std::chrono::seconds kTimeout { 10 };
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

    InstalledModels(std::string ollamaBaseURL, MainQueue& mainQueue);

    const std::vector<std::string>& names() const { return m_names; }
    // "Not installed yet", or "<n> installed".
    std::string subtitle() const;

    // An unreachable server empties the list; a reply that does not decode
    // keeps it. A call while one fetch runs starts none.
    void refresh(std::function<void()> done = {});

    // The names of a tags reply, as listed; none when it does not decode.
    static std::optional<std::vector<std::string>> namesIn(std::string_view body);
    // Without the embedding models, in ascending order.
    static std::vector<std::string> chatModels(std::vector<std::string> names);

    std::function<void()> changed;

private:
    std::string m_baseURL;
    std::vector<std::string> m_names;
    bool m_fetching { false };
    http::HttpClient m_http;
    base::BackgroundWork m_work;
};

} // namespace kiv::mind
