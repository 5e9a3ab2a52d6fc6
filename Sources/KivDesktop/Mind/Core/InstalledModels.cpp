/*
 * Lists the chat models a local Ollama server reports. `refresh` fetches the tags on background
 * work, decodes them there with `namesIn`, and hands the result to the main thread, where
 * `chatModels` filters and sorts it into `m_names`. `m_fetching` allows one fetch at a time.
 */
#include "KivMindCore/InstalledModels.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::mind {

namespace {

// The three ways a fetch ends: no answer, an answer that does not decode,
// the names it lists.
struct Fetched {
    // Kept apart from `names` because the two failures differ: no answer clears the list, an
    // undecodable one leaves it alone.
    bool reached { false };
    std::optional<std::vector<std::string>> names;
};

} // namespace

InstalledModels::InstalledModels(std::string ollamaBaseURL, MainQueue& mainQueue)
    : m_baseURL(std::move(ollamaBaseURL))
    , m_work(mainQueue)
{
}

std::string InstalledModels::subtitle() const
{
    return m_names.empty() ? std::string("Not installed yet") : fmt::format("{} installed", m_names.size());
}

std::optional<std::vector<std::string>> InstalledModels::namesIn(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* models = json::find(*parsed, "models");
    if (!models || !models->is_array())
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& model : *models) {
        auto name = model.is_object() ? json::stringIfPresent(model, "name") : std::nullopt;
        // One entry without a name rejects the whole reply, so a partial list never replaces a
        // complete one.
        if (!name)
            return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

std::vector<std::string> InstalledModels::chatModels(std::vector<std::string> names)
{
    // Matches the substring anywhere and in lower case only: "nomic-embed-text" is dropped,
    // "llama3" stays.
    std::erase_if(names, [](const std::string& name) { return name.find("embed") != std::string::npos; });
    std::ranges::sort(names);
    return names;
}

void InstalledModels::refresh(std::function<void()> done)
{
    if (m_fetching)
        return;
    m_fetching = true;
    http::HttpRequest request { .method = "GET", .url = m_baseURL + "/api/tags" };
    m_work.run(
        [this, request = std::move(request)]() -> Fetched {
            http::RequestOptions options;
            options.connectTimeout = kTimeout;
            options.idleTimeout = kTimeout;
            options.absoluteTimeout = kTimeout;
            options.maxBodyBytes = kMaxBodyBytes;
            auto answer = m_http.sendReadingRefusals(request, options);
            if (!answer)
                return { false, std::nullopt };
            // Any answer counts as reached, whatever its status. A refusal without a "models"
            // array thus decodes to no names and keeps the current list.
            return { true, namesIn(answer->body) };
        },
        [this, done = std::move(done)](Fetched fetched) {
            // Cleared before the callbacks, so `changed` or `done` may start another refresh.
            m_fetching = false;
            if (!fetched.reached)
                m_names.clear();
            else if (fetched.names)
                m_names = chatModels(std::move(*fetched.names));
            if (changed)
                changed();
            if (done)
                done();
        });
}

} // namespace kiv::mind
