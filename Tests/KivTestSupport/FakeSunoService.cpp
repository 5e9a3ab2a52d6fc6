/*
 * Plays a song service for tests: a create request returns clip ids, feed requests report those
 * clips as queued until enough polls have passed, and the completed clip points to the audio
 * route. The setters and the route handlers meet in one State, guarded by its mutex. A scripted
 * create or feed reply replaces the built one and stays in force for later requests.
 */
#include "KivTestSupport/FakeSunoService.h"

#include "KivSSRFGuard/SSRFGuard.h"

#include <mutex>

namespace kiv::test {

namespace {

ScriptedReply jsonAnswer(const nlohmann::json& body, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump() };
}

} // namespace

struct FakeSunoService::State {
    mutable std::mutex mutex;
    std::string mp3 { FakeSunoService::sampleMP3() };
    std::vector<std::string> ids { "clip-1" };
    std::optional<ScriptedReply> createReply;
    std::optional<ScriptedReply> feedReply;
    int pollsBeforeComplete { 0 };
    int polls { 0 };
    // Starts as an empty object, not null, because feed() passes it to update(), which accepts
    // only objects.
    nlohmann::json completed = nlohmann::json::object();
};

std::string FakeSunoService::sampleMP3()
{
    // The explicit length, 10 bytes of tag header plus 4 more, keeps the zero bytes that would
    // otherwise end the string early.
    return std::string("ID3\x04\0\0\0\0\0\0\xff\xfb\x90\x64", 14) + std::string(2048, '\x55');
}

FakeSunoService::FakeSunoService()
    : m_state(std::make_shared<State>())
{
    m_server.handle("POST", "/api/generate/v2", [state = m_state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        if (state->createReply)
            return *state->createReply;
        // An explicit array, so that an empty id list is sent as [] and not as null.
        auto clips = nlohmann::json::array();
        for (const auto& id : state->ids)
            clips.push_back({ { "id", id }, { "status", "submitted" } });
        return jsonAnswer({ { "clips", clips } });
    });
    // feed() takes the mutex itself; locking here as well would deadlock, since std::mutex is not
    // recursive.
    m_server.handle("GET", "/api/feed/", [this](const ReceivedRequest& request) { return feed(request); });
    m_server.handle("GET", "/audio/*", [state = m_state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        return ScriptedReply { 200, { { "Content-Type", "audio/mpeg" } }, state->mp3 };
    });
}

ScriptedReply FakeSunoService::feed(const ReceivedRequest&)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->feedReply)
        return *m_state->feedReply;
    const int poll = m_state->polls++;
    // With pollsBeforeComplete 2, polls 0 and 1 stay queued and poll 2 completes; with 0 the first
    // poll does. The sign is tested first because poll >= -1 would hold at once, while a negative
    // count means never.
    const bool done = m_state->pollsBeforeComplete >= 0 && poll >= m_state->pollsBeforeComplete;
    auto clips = nlohmann::json::array();
    for (std::size_t i = 0; i < m_state->ids.size(); ++i) {
        nlohmann::json clip { { "id", m_state->ids[i] }, { "status", "queued" }, { "audio_url", "" } };
        // Just the first clip completes; the others stay queued with an empty audio_url however
        // often the feed is asked.
        if (done && i == 0) {
            clip["status"] = "complete";
            clip["audio_url"] = audioURL(m_state->ids[i]);
            clip["title"] = "Rain on Tin";
            clip["duration"] = 42.5;
            // Laid on last so that a test's fields win over the defaults above: a "status" set
            // there replaces "complete", and fields it leaves out keep their values.
            clip.update(m_state->completed);
        }
        clips.push_back(std::move(clip));
    }
    // The feed answers with a bare array, unlike create, which wraps its list in an object under
    // "clips".
    return jsonAnswer(clips);
}

void FakeSunoService::setMP3(std::string bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->mp3 = std::move(bytes);
}

std::string FakeSunoService::mp3() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->mp3;
}

void FakeSunoService::setClipIDs(std::vector<std::string> ids)
{
    std::lock_guard lock(m_state->mutex);
    m_state->ids = std::move(ids);
}

void FakeSunoService::answerCreate(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->createReply = std::move(reply);
}

void FakeSunoService::answerFeed(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->feedReply = std::move(reply);
}

void FakeSunoService::completeAfterPolls(int polls)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pollsBeforeComplete = polls;
}

void FakeSunoService::setCompletedClip(nlohmann::json fields)
{
    std::lock_guard lock(m_state->mutex);
    m_state->completed = std::move(fields);
}

std::size_t FakeSunoService::count(std::string_view method, std::string_view pathPrefix) const
{
    std::size_t total = 0;
    for (const auto& request : requests())
        total += request.method == method && request.target.starts_with(pathPrefix);
    return total;
}

std::string FakeSunoService::audioURL(std::string_view id) const
{
    return m_server.url("/audio/" + std::string(id) + ".mp3");
}

std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)> FakeSunoService::screen() const
{
    // The prefix and port are copied into the function, so it does not refer back to this object.
    // The trailing slash keeps a longer port number that begins with the same digits from
    // matching.
    return [prefix = baseUrl() + "/", port = m_server.port()](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        if (url.starts_with(prefix))
            return http::PinnedAddresses { "127.0.0.1", port, { "127.0.0.1" } };
        return ssrf::fetchScreen()(url);
    };
}

} // namespace kiv::test
