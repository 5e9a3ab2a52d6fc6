#pragma once

#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"
#include "KivHttp/HttpClient.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// A stand-in for the cloud song service over HTTPS on 127.0.0.1, speaking
// the routes the song client uses: POST /api/generate/v2 (answers
// {"clips":[{"id":…}]}), GET /api/feed/?ids=… (a JSON list of clips, queued
// until the run completes) and GET /audio/<id>.mp3, which serves `mp3()`.
// Every request is recorded.
class FakeSunoService {
public:
    FakeSunoService();
    FakeSunoService(const FakeSunoService&) = delete;
    FakeSunoService& operator=(const FakeSunoService&) = delete;

    std::string baseUrl() const { return m_server.baseUrl(); }
    const std::string& caFile() const { return m_server.caFile(); }
    TestHttpServer& server() { return m_server; }

    void setMP3(std::string bytes);
    std::string mp3() const;
    // The ids the create answer names; one, "clip-1", first.
    void setClipIDs(std::vector<std::string> ids);
    void answerCreate(ScriptedReply reply);
    void answerFeed(ScriptedReply reply);
    // Feed requests that show every clip "queued" before the first is
    // "complete"; a negative count never completes.
    void completeAfterPolls(int polls);
    // Fields laid over the completed first clip ("title", "duration",
    // "audio_url", "status", …).
    void setCompletedClip(nlohmann::json fields);

    std::vector<ReceivedRequest> requests() const { return m_server.requests(); }
    std::size_t count(std::string_view method, std::string_view pathPrefix) const;
    std::string audioURL(std::string_view id) const;

    // A fetch screen that lets the song client reach this stand-in (pinned
    // to 127.0.0.1) and judges every other address with the real screen.
    std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)> screen() const;

    // A few bytes that start as an MP3 file does.
    static std::string sampleMP3();

private:
    struct State;

    ScriptedReply feed(const ReceivedRequest& request);

    std::shared_ptr<State> m_state;
    TestHttpServer m_server { Transport::tls };
};

} // namespace kiv::test
