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

// A stand-in for the cloud video service over HTTPS on 127.0.0.1: POST
// /v1/text_to_video answers {"id":"task-1"}, GET /v1/tasks/<id> answers the
// task "RUNNING" until it has been asked `pollsBeforeDone` times and then
// "SUCCEEDED" with one output, GET /files/<name>.mp4 serves `video()`.
// Every request is recorded.
class FakeRunwayService {
public:
    FakeRunwayService();
    FakeRunwayService(const FakeRunwayService&) = delete;
    FakeRunwayService& operator=(const FakeRunwayService&) = delete;

    std::string baseUrl() const { return m_server.baseUrl(); }
    // The versioned root the client takes.
    std::string apiRoot() const { return m_server.url("/v1"); }
    const std::string& caFile() const { return m_server.caFile(); }
    TestHttpServer& server() { return m_server; }

    void answerSubmit(ScriptedReply reply);
    // Every status request gets this answer.
    void answerTask(ScriptedReply reply);
    void finishAfterPolls(int polls);
    void setVideo(std::string bytes);
    std::string video() const;
    std::string videoURL() const { return m_server.url("/files/waves.mp4"); }

    std::vector<ReceivedRequest> requests() const { return m_server.requests(); }
    std::size_t count(std::string_view method, std::string_view pathPrefix) const;

    // Lets the client reach this stand-in (pinned to 127.0.0.1) and judges
    // every other address with the real screen.
    std::function<std::expected<std::optional<http::PinnedAddresses>, std::string>(std::string_view url)> screen() const;

    static std::string sampleMP4();

private:
    struct State;
    std::shared_ptr<State> m_state;
    TestHttpServer m_server { Transport::tls };
};

} // namespace kiv::test
