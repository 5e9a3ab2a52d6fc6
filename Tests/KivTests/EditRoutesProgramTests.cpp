// "Kiv" run without a window: an edit whose body names no field the route
// changes, a field of the wrong type, or a change nothing here can apply is
// refused, and changes nothing.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

// One headless program serves the whole test. A memory is taught over HTTP, and the id in that
// answer is the target of the edits on both the zuz and the memory route. After the refused edits
// the stored text is read back, and then a valid edit shows that the route does accept a proper
// body. The companion modes follow the same pattern, with their state read before the refusals and
// compared after them.
constexpr std::string_view editGatewayToken = "edit-routes-secret";

struct EditAnswer {
    std::string status;
    // A reply that is not JSON leaves a discarded value here, since the parse is told not to
    // throw; the status can still be checked.
    nlohmann::json body;
};

EditAnswer askToEdit(int port, std::string_view method, const std::string& target, std::string_view body = {})
{
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
        + std::string(editGatewayToken) + "\r\nConnection: close\r\n";
    // An empty body sends no content headers, as the GETs need; "{}" is not empty and goes out
    // with length 2.
    if (!body.empty())
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // The header lines already end in CRLF, so this one makes the blank line that ends the
    // headers.
    request += "\r\n" + std::string(body);
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), request);
    return { test::statusLineOf(raw), nlohmann::json::parse(test::bodyOf(raw), nullptr, false) };
}

TEST(EditRoutesProgramTest, AnEditNamingNoFieldItTakesIsRefusedAndChangesNothing)
{
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(editGatewayToken) } }, {}, "{}");
    // The bounded wait comes first because get() on a port that never arrives would block without
    // limit.
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    // The memory stores open after the gateway listens; the teach is asked
    // again while they are not there yet.
    const auto deadline = std::chrono::steady_clock::now() + programHangGuard;
    auto taught = askToEdit(port, "POST", "/v1/zuz/teach", R"({"text":"The spare key hangs behind the red door","category":"note"})");
    // Any status but 200 is retried, so a lasting refusal surfaces in the assertion below once the
    // deadline has passed.
    while (taught.status != "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        taught = askToEdit(port, "POST", "/v1/zuz/teach", R"({"text":"The spare key hangs behind the red door","category":"note"})");
    }
    ASSERT_EQ(taught.status, "HTTP/1.1 200 OK") << taught.body;
    const auto id = std::to_string(taught.body.value("id", 0));

    // An unknown field, no field, an empty text and a string for a number share one error: four
    // bodies on two routes make eight refusals.
    for (const auto* body : { R"({"content":"zzz"})", R"({})", R"({"text":""})", R"({"importance":"high"})" }) {
        SCOPED_TRACE(body);
        for (const auto& target : { "/v1/zuz/" + id, "/v1/memory/" + id }) {
            auto refused = askToEdit(port, "PUT", target, body);
            EXPECT_EQ(refused.status, "HTTP/1.1 400 Bad Request") << target << " " << refused.body;
            EXPECT_EQ(refused.body.value("error", ""), "Body must include text or importance") << target;
        }
    }
    auto browsed = askToEdit(port, "GET", "/v1/zuz/browse?limit=500");
    ASSERT_EQ(browsed.status, "HTTP/1.1 200 OK") << browsed.body;
    // Without this flag, an answer that lacks the taught memory would pass, since the loop would
    // compare nothing.
    bool found = false;
    for (const auto& scroll : browsed.body.value("scrolls", nlohmann::json::array())) {
        if (std::to_string(scroll.value("id", 0)) != id)
            continue;
        found = true;
        EXPECT_EQ(scroll.value("text", ""), "The spare key hangs behind the red door") << scroll;
    }
    EXPECT_TRUE(found) << browsed.body;

    // Importance alone is enough for an edit when it is a number; "high" was refused above.
    auto changed = askToEdit(port, "PUT", "/v1/zuz/" + id, R"({"importance":0.9})");
    EXPECT_EQ(changed.status, "HTTP/1.1 200 OK") << changed.body;
    EXPECT_EQ(changed.body.value("updated", false), true) << changed.body;

    auto modes = askToEdit(port, "PUT", "/v1/companion/modes", R"({"walkie":true})");
    EXPECT_EQ(modes.status, "HTTP/1.1 400 Bad Request") << modes.body;
    EXPECT_NE(modes.body.value("error", "").find("walkieTalkie, zuraziru, iosMirror, localModel"), std::string::npos) << modes.body;

    // Without a window nothing applies a mode the window keeps, and a value
    // of another type than the mode takes is not passed over: each is an
    // error that names the mode, and the modes stay as they were.
    const auto before = askToEdit(port, "GET", "/v1/companion/modes");
    ASSERT_EQ(before.status, "HTTP/1.1 200 OK") << before.body;
    // The localModel value is a string, as that mode takes, but it must not be applied on its own
    // when zuraziru is refused.
    auto unapplied = askToEdit(port, "PUT", "/v1/companion/modes", R"({"zuraziru":true,"localModel":"qwen2.5:7b"})");
    EXPECT_EQ(unapplied.status, "HTTP/1.1 503 Service Unavailable") << unapplied.body;
    EXPECT_EQ(unapplied.body.value("error", ""),
        "zuraziru cannot be changed here: nothing in this Kiv applies it (the desktop window applies the modes it offers, and a Kiv "
        "without its window applies none); nothing was changed.");
    // The last body pairs a quoted version with a mode change, and the bad version must stop both.
    for (const auto& [body, error] : { std::pair { R"({"walkieTalkie":"yes"})", "walkieTalkie must be true or false; nothing was changed" },
             std::pair { R"({"localModel":12345})", "localModel must be a string; nothing was changed" },
             std::pair { R"({"localModel":"  "})", "localModel must name a model; nothing was changed" },
             std::pair { R"({"version":"3","muteDesktopMic":true})", "version must be the integer GET /v1/companion/modes answers; nothing was changed" } }) {
        auto refused = askToEdit(port, "PUT", "/v1/companion/modes", body);
        EXPECT_EQ(refused.status, "HTTP/1.1 400 Bad Request") << body << " " << refused.body;
        EXPECT_EQ(refused.body.value("error", ""), error) << body;
    }
    // Comparing whole bodies catches a change in any field the route answers, not just the modes
    // named above.
    EXPECT_EQ(askToEdit(port, "GET", "/v1/companion/modes").body, before.body);
}

} // namespace
} // namespace kiv
