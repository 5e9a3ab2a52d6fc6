#include "KivBrain/Routes/ZuraziruLiveRoute.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/Routes/TmuxPane.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <vector>

namespace kiv::brain {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

HarnessAnswer noLiveSession(std::string_view message)
{
    return { 503, Json { { "error", "no_live_session" }, { "message", message } } };
}

HarnessAnswer stillRunning(const std::string& pane)
{
    return { 202, Json { { "status", "running" }, { "pane", pane },
                      { "message", fmt::format("Live session is still running past the {}s wait window. It has not failed; watch the live CC "
                                               "session or Activity dashboard for the finished result.",
                                       ZuraziruLiveRoute::waitWindow.count()) } } };
}

} // namespace

ZuraziruLiveRoute::ZuraziruLiveRoute(Services services)
    : m_services(std::move(services))
{
}

std::string ZuraziruLiveRoute::paneFile() const
{
    return m_services.homeDirectory + "/.claude/kiv-cc-pane";
}

std::string ZuraziruLiveRoute::outboxBase() const
{
    return m_services.homeDirectory + "/.claude/kiv-cc-outbox";
}

std::string ZuraziruLiveRoute::replyFolderName(std::string_view pane)
{
    std::string name(pane);
    std::ranges::replace(name, ':', '_');
    std::ranges::replace(name, '.', '_');
    return name;
}

std::optional<std::string> ZuraziruLiveRoute::recordedPane() const
{
    auto text = base::readRegularFile(paneFile());
    if (!text || !text::isValidUtf8(*text))
        return std::nullopt;
    auto pane = text::trimmedWhitespace(*text);
    if (pane.empty())
        return std::nullopt;
    return pane;
}

bool ZuraziruLiveRoute::sessionExists(const std::string& pane) const
{
    return tmuxpane::run({ "has-session", "-t", pane }) == 0;
}

bool ZuraziruLiveRoute::pause(std::chrono::milliseconds delay) const
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable_any fired;
        bool done { false };
    };
    auto gate = std::make_shared<Gate>();
    auto call = m_services.scheduler->schedule(delay, [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->done = true;
        }
        gate->fired.notify_all();
    });
    std::unique_lock lock(gate->mutex);
    return gate->fired.wait(lock, m_services.stop, [&gate] { return gate->done; });
}

bool ZuraziruLiveRoute::isLiveSessionAvailable() const
{
    auto pane = recordedPane();
    if (!pane)
        return false;
    for (int attempt = 0; attempt < sessionTries; ++attempt) {
        if (sessionExists(*pane))
            return true;
    }
    return false;
}

std::optional<std::string> ZuraziruLiveRoute::consumeNewest(const fs::path& folder, fs::file_time_type after)
{
    struct Reply {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Reply> replies;
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
        const auto& path = entries->path();
        auto name = path.filename().string();
        if (name.starts_with('.') || path.extension() != ".out")
            continue;
        std::error_code dated;
        auto modified = fs::last_write_time(path, dated);
        if (dated)
            modified = fs::file_time_type::min();
        if (modified >= after)
            replies.push_back({ path, modified });
    }
    if (replies.empty())
        return std::nullopt;
    std::ranges::stable_sort(replies, {}, &Reply::modified);
    const auto& newest = replies.back();
    auto text = base::readRegularFileNoFollow(newest.path.string(), maxReplyBytes);
    if (!text || !text::isValidUtf8(*text))
        return std::nullopt;
    fs::remove(newest.path, error);
    return text;
}

HarnessAnswer ZuraziruLiveRoute::handle(std::string_view body) const
{
    auto parsed = json::parse(body);
    const auto* prompt = parsed && parsed->is_object() ? json::findString(*parsed, "prompt") : nullptr;
    if (!prompt || prompt->empty())
        return { 400, Json { { "error", "prompt required" } } };
    if (prompt->size() > maxPromptBytes)
        return { 413, Json { { "error", fmt::format("prompt exceeds {}-byte cap", maxPromptBytes) } } };
    auto pane = recordedPane();
    if (!pane)
        return noLiveSession("No live CC session. Launch claude under the kiv-cc shim.");
    bool exists = false;
    for (int attempt = 0; attempt < sessionTries && !exists; ++attempt) {
        exists = sessionExists(*pane);
        if (!exists && !pause(sessionRetryDelay))
            return noLiveSession("CC session has ended. Relaunch under kiv-cc.");
    }
    if (!exists)
        return noLiveSession("CC session has ended. Relaunch under kiv-cc.");
    auto sentAt = fs::file_time_type::clock::now();
    if (auto failure = tmuxpane::pasteIntoPane(*prompt, *pane, std::string(bufferName)))
        return { 500, Json { { "error", "inject_failed" }, { "message", "tmux inject error: " + *failure } } };
    auto folder = fs::path(outboxBase()) / replyFolderName(*pane);
    auto waitStart = m_services.scheduler->now();
    while (m_services.scheduler->now() - waitStart < waitWindow) {
        if (!pause(pollInterval))
            break;
        if (auto reply = consumeNewest(folder, sentAt))
            return { 200, Json { { "result", *reply }, { "pane", *pane } } };
    }
    return stillRunning(*pane);
}

LiveSessionProbe::LiveSessionProbe(std::shared_ptr<const ZuraziruLiveRoute> route, std::shared_ptr<Scheduler> scheduler)
    : m_route(std::move(route))
    , m_scheduler(std::move(scheduler))
{
}

bool LiveSessionProbe::available()
{
    std::lock_guard lock(m_mutex);
    auto now = m_scheduler->now();
    bool fresh = m_probedAt && now - *m_probedAt < lifetime;
    if (!fresh && !m_probing) {
        m_probing = true;
        m_probedAt = now;
        m_probe = m_scheduler->schedule(Scheduler::Delay(0), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self)
                return;
            self->finish(self->m_route->isLiveSessionAvailable());
        });
    }
    return m_available;
}

void LiveSessionProbe::finish(bool result)
{
    std::lock_guard lock(m_mutex);
    m_available = result;
    m_probing = false;
}

} // namespace kiv::brain
