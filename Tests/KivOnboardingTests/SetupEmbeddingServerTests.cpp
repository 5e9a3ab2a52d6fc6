/*
 * Tests the embedding server wrapper by letting it launch a fake server process and talk to it
 * over a real loopback port. Real time and manual time run side by side: the process starts in
 * real time, while the health poll waits on a clock that the test moves. A call that has to start
 * the server therefore runs on another thread while tickUntil moves the clock; once the server is
 * up, a plain call on the test thread is enough. The fake's spawn count and process number show
 * when a server was started, shared or ended.
 */
#include "FakeSetupRuntime.h"

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/SetupEmbeddingServer.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kiv::onboarding {
namespace {

namespace fs = std::filesystem;
using Vector = std::optional<std::vector<float>>;

// Finds a free loopback port by letting the system choose: the address is bound with port 0,
// getsockname reads the number chosen, and the socket is closed so that the fake server can bind
// that port.
std::uint16_t unusedPort()
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Holds the size of the buffer on the way in and the size of the address on the way out.
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // The port stands in network byte order in the address and is turned into the host's order
    // here.
    return ntohs(address.sin_port);
}

// The server over the fake runtime with a three-number vector, its poll on
// a hand-driven clock.
struct EmbeddingPlace {
    EmbeddingPlace()
    {
        // The fake and its answer are set up before any test can ask for a vector, so a start
        // finds both in place.
        fakes.installServer();
        fakes.answerEmbedding(R"([{"index":0,"embedding":[[0.5,-1,2]]}])");
        fs::create_directories(fs::path(brain.modelDestination()).parent_path());
        { std::ofstream(brain.modelDestination()); }
        // The file has the published size and no written contents; with it in place the server can
        // be started, and the last test removes it to show the opposite.
        fs::resize_file(brain.modelDestination(), SetupModelManifest::kPublishedSize);
    }

    // Runs the poll's ticks until `done`: a tick is due only while a start
    // waits, and none before the fake has begun to listen.
    template <typename Done>
    bool tickUntil(Done done)
    {
        // Real time, so a condition that never comes true fails the test after a minute and does
        // not hang it.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            // Manual time can run far faster than a process starts. Without the check for the
            // process, the ticks could use up the health deadline before the fake had a chance to
            // answer.
            if (clock.pending() > 0 && fakes.serverProcess())
                clock.advance(SetupEmbeddingServer::kHealthInterval);
            std::this_thread::yield();
        }
        return true;
    }

    // Embeds a text when a start may be needed: the call blocks on the health poll, so it runs on
    // another thread while this one ticks. The text is captured by reference, which holds because
    // the result is collected before returning.
    Vector embedTicking(const std::string& text)
    {
        auto answer = std::async(std::launch::async, [&] { return server.embed(text); });
        EXPECT_TRUE(tickUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }

    // Members are destroyed in reverse order, so the server goes first and the directory with the
    // fake program and the model file goes last.
    kiv::test::TempDir home;
    test::FakeSetupRuntime fakes { home.path() };
    ManualScheduler clock;
    ThreadMainQueue mainQueue;
    http::HttpClient http;
    SetupModelRuntime runtime { fakes.bin };
    SetupBrain brain { { .modelDirectory = home.path() + "/Kiv/setup-brain", .runtime = &runtime }, SetupModelManifest::published() };
    std::uint16_t port { unusedPort() };
    // The dimension of 3 matches the three numbers of the fake's standard answer; a vector of
    // another length is refused.
    SetupEmbeddingServer server { { .brain = brain, .http = http, .scheduler = clock, .mainQueue = mainQueue, .port = port, .dimension = 3 } };
};

TEST(SetupEmbeddingServerTest, ConcurrentTextsShareOneStartOfTheServer)
{
    EmbeddingPlace place;
    // The spaces and the line break around this text must be gone from the request, as the check
    // of the sent content shows.
    auto first = std::async(std::launch::async, [&] { return place.server.embed("  The sea is calm tonight.\n"); });
    auto second = std::async(std::launch::async, [&] { return place.server.embed("I like tea."); });
    ASSERT_TRUE(place.tickUntil([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready
            && second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    const std::vector<float> expected { 0.5f, -1.0f, 2.0f };
    EXPECT_EQ(first.get(), expected);
    EXPECT_EQ(second.get(), expected);
    // Both calls came before a server was ready, and one process served them both.
    EXPECT_EQ(place.fakes.serverSpawns(), 1);

    auto arguments = place.fakes.serverArguments();
    auto key = std::ranges::find(arguments, "--api-key");
    ASSERT_NE(key, arguments.end());
    ASSERT_NE(key + 1, arguments.end());
    EXPECT_EQ(key[1].size(), 64u) << "32 random bytes in hexadecimal";
    // The key is random, so it is taken out after its length is checked; the remaining arguments
    // can then be compared exactly and in order.
    arguments.erase(key + 1);
    EXPECT_EQ(arguments,
        (std::vector<std::string> { "-m", place.brain.modelDestination(), "--embedding", "--pooling", "mean", "--embd-normalize", "2", "--host",
            "127.0.0.1", "--port", std::to_string(place.port), "-t", "4", "-ngl", "0", "-np", "1", "--log-disable", "--api-key" }));
    auto sent = nlohmann::json::parse(place.fakes.lastEmbeddingRequest());
    // The two requests may arrive in either order, so the last one recorded can hold either text.
    EXPECT_TRUE(sent == nlohmann::json({ { "content", "The sea is calm tonight." } }) || sent == nlohmann::json({ { "content", "I like tea." } }));

    // The running server serves the next text without a start.
    EXPECT_EQ(place.server.embed("Another thought."), expected);
    EXPECT_EQ(place.fakes.serverSpawns(), 1);
}

TEST(SetupEmbeddingServerTest, HealthNeedsTheQuotedOk)
{
    struct Case {
        int status;
        const char* body;
        bool healthy;
    };
    // Both conditions must hold: status 200 and an ok inside quotation marks. The bare word fails
    // on the body, and the right body with 503 fails on the status.
    for (const auto& [status, body, healthy] : std::vector<Case> {
             { 200, R"({"status":"ok"})", true },
             { 200, "ok", false },
             { 503, R"({"status":"ok"})", false },
             { 200, R"({"status":"loading model"})", false },
         })
        EXPECT_EQ(SetupEmbeddingServer::isHealthy(status, body), healthy) << status << " " << body;

    // A server that never says it in full is given up at the deadline and ended.
    EmbeddingPlace place;
    // The process listens and replies, but its unquoted ok never counts as healthy, so the poll
    // ticks on to its deadline.
    place.fakes.answerHealth("ok");
    EXPECT_EQ(place.embedTicking("Is anybody listening?"), std::nullopt);
    // The fake still reports the process number after the end, which lets the test ask whether
    // that process is gone.
    auto process = place.fakes.serverProcess();
    ASSERT_TRUE(process);
    EXPECT_TRUE(test::FakeSetupRuntime::isGone(*process));
}

TEST(SetupEmbeddingServerTest, OnlyAVectorOfTheRightLengthIsAnEmbedding)
{
    struct Case {
        const char* body;
        Vector vector;
    };
    // The reader takes the first object of an outer array and accepts its numbers flat or wrapped
    // in one more array. Elements that are not numbers are skipped, so three entries with one word
    // give two numbers. An empty list gives an empty vector, not a missing one; a wrong shape or
    // broken JSON gives none. Length is not judged here but by the server, as the calls below
    // show.
    for (const auto& [body, vector] : std::vector<Case> {
             { R"([{"embedding":[[0.5,-1,2]]}])", std::vector<float> { 0.5f, -1, 2 } },
             { R"([{"embedding":[0.5,"two",2]}])", std::vector<float> { 0.5f, 2 } },
             { R"([{"embedding":[]}])", std::vector<float> {} },
             { R"({"embedding":[0.5,-1,2]})", std::nullopt },
             { R"([{"embedding":"0.5"}])", std::nullopt },
             { R"([[0.5,-1,2]])", std::nullopt },
             { "not json", std::nullopt },
         })
        EXPECT_EQ(SetupEmbeddingServer::vectorIn(body), vector) << body;

    EmbeddingPlace place;
    // This first call starts the server, so the plain calls in the loop need no ticks.
    ASSERT_TRUE(place.embedTicking("A first thought."));
    // With a dimension of 3, two and four numbers are refused, and so is 1e999, which lies beyond
    // the range of a double.
    for (const char* answer : { R"([{"embedding":[[0.5,-1]]}])", R"([{"embedding":[[0.5,-1,2,3]]}])", R"([{"embedding":[[0.5,1e999,2]]}])" }) {
        place.fakes.answerEmbedding(answer);
        EXPECT_EQ(place.server.embed("A second thought."), std::nullopt) << answer;
    }
    EXPECT_EQ(place.fakes.serverSpawns(), 1) << "a bad answer leaves the server running";
}

TEST(SetupEmbeddingServerTest, ShutdownEndsTheServerAndTheNextTextStartsAnother)
{
    EmbeddingPlace place;
    ASSERT_TRUE(place.embedTicking("Remember the milk."));
    auto first = place.fakes.serverProcess();
    ASSERT_TRUE(first);
    place.server.shutdown();
    EXPECT_TRUE(test::FakeSetupRuntime::isGone(*first));

    // Removes the old process number, so that tickUntil does not take the ended server for the new
    // one and tick before the new one has started.
    fs::remove(place.fakes.answers + "/pid");
    EXPECT_TRUE(place.embedTicking("Remember the eggs."));
    EXPECT_EQ(place.fakes.serverSpawns(), 2);
}

TEST(SetupEmbeddingServerTest, NothingStartsForABlankTextOrWithoutTheModel)
{
    EmbeddingPlace place;
    // Called without ticks on purpose: both calls must return before any start, since a start
    // would wait on a clock that nobody moves.
    EXPECT_EQ(place.server.embed(" \n\t "), std::nullopt);
    fs::remove(place.brain.modelDestination());
    EXPECT_EQ(place.server.embed("A thought with no model to hold it."), std::nullopt);
    EXPECT_EQ(place.fakes.serverSpawns(), 0);
}

} // namespace
} // namespace kiv::onboarding
