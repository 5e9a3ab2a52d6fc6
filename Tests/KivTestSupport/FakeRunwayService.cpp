/*
 * Scripts a small HTTPS video service for tests. The constructor registers three routes, and the
 * setters change their answers by writing a shared State under its mutex. A submit hands out a
 * task id, repeated polls move the task from RUNNING to SUCCEEDED, and the finished task names a
 * url on the file route. Replies are built as a request arrives, so a setter called mid-test
 * affects the next one.
 */
#include "KivTestSupport/FakeRunwayService.h"

#include "KivSSRFGuard/SSRFGuard.h"

#include <mutex>

namespace kiv::test {

struct FakeRunwayService::State {
    mutable std::mutex mutex;
    std::optional<ScriptedReply> submitReply;
    std::optional<ScriptedReply> taskReply;
    int pollsBeforeDone { 0 };
    int polls { 0 };
    std::string video { FakeRunwayService::sampleMP4() };
};

std::string FakeRunwayService::sampleMP4()
{
    // The length 24 (4 + 8 + 4 + 8) is passed because the literal holds zero bytes, where a plain
    // C string would end. It is split before "ftyp" because 'f' is a hex digit and would join the
    // \x18 escape.
    return std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24) + std::string(4096, '\x2a');
}

FakeRunwayService::FakeRunwayService()
    : m_state(std::make_shared<State>())
{
    m_server.handle("POST", "/v1/text_to_video", [state = m_state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        if (state->submitReply)
            return *state->submitReply;
        return ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"id":"task-1"})" };
    });
    m_server.handle("GET", "/v1/tasks/*", [this](const ReceivedRequest& request) {
        std::lock_guard lock(m_state->mutex);
        if (m_state->taskReply)
            return *m_state->taskReply;
        auto id = request.target.substr(std::string_view("/v1/tasks/").size());
        nlohmann::json task { { "id", id }, { "status", "RUNNING" } };
        // Compares the number of earlier polls: with pollsBeforeDone 2, the first two requests say
        // RUNNING and the third SUCCEEDED. All task ids share this counter, and a scripted reply
        // leaves it unchanged.
        if (m_state->polls++ >= m_state->pollsBeforeDone) {
            task["status"] = "SUCCEEDED";
            task["output"] = { videoURL() };
        }
        return ScriptedReply { 200, { { "Content-Type", "application/json" } }, task.dump() };
    });
    m_server.handle("GET", "/files/*", [state = m_state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        return ScriptedReply { 200, { { "Content-Type", "video/mp4" } }, state->video };
    });
}

void FakeRunwayService::answerSubmit(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->submitReply = std::move(reply);
}

void FakeRunwayService::answerTask(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->taskReply = std::move(reply);
}

void FakeRunwayService::finishAfterPolls(int polls)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pollsBeforeDone = polls;
}

void FakeRunwayService::setVideo(std::string bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->video = std::move(bytes);
}

std::string FakeRunwayService::video() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->video;
}

std::size_t FakeRunwayService::count(std::string_view method, std::string_view pathPrefix) const
{
    std::size_t total = 0;
    for (const auto& request : requests())
        total += request.method == method && request.target.starts_with(pathPrefix);
    return total;
}

std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)> FakeRunwayService::screen() const
{
    // The slash closes off the port: without it, a base ending in :4430 would also match a url on
    // :44301.
    return [prefix = baseUrl() + "/", port = m_server.port()](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        if (url.starts_with(prefix))
            return http::PinnedAddresses { "127.0.0.1", port, { "127.0.0.1" } };
        return ssrf::fetchScreen()(url);
    };
}

} // namespace kiv::test
