// "Kiv" run without a window has no desktop to render art in: its art routes
// say so, keep nothing, and the program serves on and stops cleanly.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace kiv {
namespace {

constexpr std::string_view artGatewayToken = "headless-art-secret";
constexpr std::string_view halfRedSvg = R"(<svg viewBox="0 0 10 10"><rect width="5" height="10" fill="red"/></svg>)";

struct ArtAnswer {
    std::string status;
    nlohmann::json body;
};

ArtAnswer askArt(int port, std::string_view method, std::string_view target, std::string_view body = {})
{
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(artGatewayToken) + "\r\nConnection: close\r\n";
    if (method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + std::string(body);
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

// The gateway listens before the tool families are registered; meanwhile an
// art route answers 503. The art tools are registered one by one, so each
// route is asked until it answers otherwise, at most `bound`.
ArtAnswer firstArtAnswerBeyondStartUp(int port, std::string_view method, std::string_view target, std::string_view body = {},
    std::chrono::seconds bound = programHangGuard)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    ArtAnswer answer = askArt(port, method, target, body);
    while (answer.status == "HTTP/1.1 503 Service Unavailable" && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(answer.body, (nlohmann::json { { "error", "the art tools are not available" } }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answer = askArt(port, method, target, body);
    }
    return answer;
}

TEST(HeadlessArtTest, TheArtRoutesAnswerThatRenderingNeedsTheDesktopAndTheProgramServesOn)
{
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(artGatewayToken) } }, {}, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    auto rendered = firstArtAnswerBeyondStartUp(port, "POST", "/v1/art/render", nlohmann::json { { "code", halfRedSvg } }.dump());
    EXPECT_EQ(rendered.status, "HTTP/1.1 200 OK") << rendered.body;
    EXPECT_EQ(rendered.body.value("ok", true), false) << rendered.body;
    EXPECT_TRUE(rendered.body.value("error", "").starts_with("Tool 'art_render' needs the Kiv desktop window, and this Kiv runs headless"))
        << rendered.body;

    auto gallery = firstArtAnswerBeyondStartUp(port, "GET", "/v1/art/gallery");
    EXPECT_EQ(gallery.status, "HTTP/1.1 200 OK") << gallery.body;
    EXPECT_EQ(gallery.body.value("count", -1), 0) << gallery.body;
    EXPECT_EQ(gallery.body.value("pieces", nlohmann::json()), nlohmann::json::array()) << gallery.body;

    auto health = askFor(port, "/v1/health");
    EXPECT_TRUE(health.starts_with("HTTP/1.1 200 OK")) << health;

    program.stop();
    std::lock_guard lock(program.mutex);
    EXPECT_TRUE(program.exitedCleanly) << "the program did not end with 0 on SIGTERM";
}

} // namespace
} // namespace kiv
