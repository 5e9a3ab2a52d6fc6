#include "KivImageGen/PollinationsBackend.h"

#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kiv::imagegen::test {

namespace {

using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;

struct HostedService {
    TestHttpServer server;
    PollinationsBackend backend { server.baseUrl() };

    void answer(ScriptedReply reply) { server.reply("GET", "/prompt/*", std::move(reply)); }
};

// `size` bytes that begin as a JPEG file does.
std::string jpegOf(std::size_t size)
{
    return "\xFF\xD8\xFF" + std::string(size - 3, 'j');
}

} // namespace

TEST(PollinationsBackend, SendsThePromptAsOnePathSegmentWithTheQueryInItsOrder)
{
    HostedService hosted;
    hosted.answer({ 200, { { "Content-Type", "image/jpeg" } }, jpegOf(1001) });

    auto picture = hosted.backend.generate("  a b\n", 1024, 768, 42, "flux");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data.size(), 1001u);
    EXPECT_EQ(picture->width, 1024);
    EXPECT_EQ(picture->height, 768);
    ASSERT_TRUE(hosted.backend.generate("../../admin?x=1#top/é", 64, 64, 7, "flux"));

    auto requests = hosted.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/prompt/a%20b?width=1024&height=768&seed=42&model=flux&nologo=true&enhance=true");
    EXPECT_EQ(requests[0].header("User-Agent"), "Kiv/1.0");
    EXPECT_EQ(requests[1].target, "/prompt/..%2F..%2Fadmin%3Fx%3D1%23top%2F%C3%A9?width=64&height=64&seed=7&model=flux&nologo=true&enhance=true");
}

TEST(PollinationsBackend, OnlyAPictureAboveAThousandBytesIsKeptAndAServiceFailureIsNotAskedAgain)
{
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> cause;
        bool held;
    };
    const std::string page(5000, 'x');
    for (const auto& testCase : { Case { 200, jpegOf(1000), "Pollinations failed: HTTP 200, 1000 bytes", true }, Case { 200, jpegOf(1001), std::nullopt, false },
             Case { 200, page, "Pollinations failed: HTTP 200 with 5000 bytes that are no PNG, JPEG, WebP or GIF picture", true },
             Case { 503, page, "Pollinations failed: HTTP 503, 5000 bytes", true },
             Case { 400, page, "Pollinations failed: HTTP 400, 5000 bytes", false } }) {
        SCOPED_TRACE(testCase.body.substr(0, 3) + " " + std::to_string(testCase.status));
        HostedService hosted;
        hosted.answer({ testCase.status, {}, testCase.body });
        auto picture = hosted.backend.generate("a fox", 512, 512, std::nullopt, "flux");
        EXPECT_EQ(picture.has_value(), !testCase.cause);
        if (testCase.cause && !picture) {
            EXPECT_EQ(picture.error(), *testCase.cause);
        }
        // A service that failed answers its cause again without being asked.
        auto again = hosted.backend.generate("a fox", 512, 512, std::nullopt, "flux");
        EXPECT_EQ(hosted.server.requests().size(), testCase.held ? 1u : 2u);
        EXPECT_EQ(hosted.backend.outage().has_value(), testCase.held);
        if (testCase.held && !again) {
            EXPECT_NE(again.error().find(testCase.cause->substr(std::string("Pollinations failed: ").size())), std::string::npos) << again.error();
        }
    }
}

TEST(PollinationsBackend, ABlankPromptSendsNothingAndADownServiceAnswersItsCauseEachTime)
{
    HostedService hosted;
    auto blank = hosted.backend.generate(" \n\t ", 512, 512, 1, "flux");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "the prompt is empty");
    EXPECT_TRUE(hosted.server.requests().empty());

    PollinationsBackend down("http://127.0.0.1:1");
    auto first = down.generate("a fox", 512, 512, 1, "flux");
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("Pollinations error: SafeFetch: ")) << first.error();
    // Held as down, the next request fails at once with the same cause.
    auto held = down.generate("a fox", 512, 512, 1, "flux");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), first.error());
}

TEST(PollinationsBackend, DrawsItsOwnSeedWhenNoneIsGiven)
{
    HostedService hosted;
    hosted.answer({ 200, {}, jpegOf(2000) });
    ASSERT_TRUE(hosted.backend.generate("a fox", 8, 8, std::nullopt, "flux"));
    ASSERT_TRUE(hosted.backend.generate("a fox", 8, 8, std::nullopt, "flux"));
    auto requests = hosted.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].target, requests[1].target);
}

} // namespace kiv::imagegen::test
