/*
 * Runs whole brains on temporary folders and checks starting, stopping and what happens when a
 * port or a store is not to be had. Some tests take a brain from the fixture, which hands it a
 * ready gateway; the others let the brain make its own, to see which stores and agents reach it.
 * Port 0 lets the system choose, and the test then asks the gateway which port it got. The log is
 * read back from a file, so its wording is part of what is checked.
 */
#include "KivBrain/Brain.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivUserDefaults/UserDefaults.h"

#include "KivTestSupport/GatewayTestClient.h"
#include "KivBrain/ActivityFeed.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace kiv::brain;
using testing::HasSubstr;

namespace {

// A brain whose log goes to a file the test can read back and whose stores
// live in a temporary folder.
constexpr std::chrono::milliseconds retryDelay { 100 };

// The brain keeps a pointer to the log, so the fixture must be declared before the brain and
// outlive it. The order of the members matters too: log is built from feed and output.
struct LoggedBrain {
    kiv::test::TempDir dataDir;
    kiv::test::TempDir settingsDir;
    ActivityFeed feed;
    std::FILE* output { std::tmpfile() };
    BrainLog log { feed, output, Verbosity::quiet };

    // Runs before the members are destroyed, so log outlives its file for a moment and nothing may
    // write to it by then. Closing also removes the temporary file.
    ~LoggedBrain() { std::fclose(output); }

    std::string logText()
    {
        // Buffered lines have to be flushed before they can be read. Reading through to the end
        // leaves the position where the next line belongs, so a test may call this again after
        // more logging.
        std::fflush(output);
        std::rewind(output);
        std::string text;
        char chunk[512];
        while (auto count = std::fread(chunk, 1, sizeof chunk, output))
            text.append(chunk, count);
        return text;
    }

    std::unique_ptr<Brain> make(std::uint16_t port)
    {
        GatewayOptions options;
        options.bindHost = "127.0.0.1";
        options.port = port;
        BrainOptions brainOptions;
        brainOptions.directory = dataDir.path();
        // The pairing TLS port beside the gateway's may be another program's: any free one.
        brainOptions.settingsDirectory = settingsDir.path();
        EXPECT_TRUE(kiv::defaults::UserDefaults(settingsDir.path() + "/ai.qavo.Kiv.json").setInteger(PairingAssembly::tlsPortKey, 0));
        // The services are empty, so these brains are about the gateway's start and stop, not
        // about stores behind the routes.
        brainOptions.gateway = std::make_shared<GatewayServer>(options, std::make_shared<BrainRoutes>(GatewayServices {}));
        brainOptions.log = &log;
        brainOptions.listenRetryDelay = retryDelay;
        auto brain = Brain::create(std::move(brainOptions));
        EXPECT_TRUE(brain.has_value());
        return std::move(*brain);
    }
};

// Binds to port 0 on loopback and so holds a free port that the system picked. The number is read
// after the acceptor is built, which the member order ensures, and stays known when the optional
// is reset to give the port up.
struct HeldPort {
    boost::asio::io_context io;
    std::optional<boost::asio::ip::tcp::acceptor> acceptor { std::in_place, io, boost::asio::ip::tcp::endpoint { boost::asio::ip::make_address("127.0.0.1"), 0 } };
    std::uint16_t port { acceptor->local_endpoint().port() };
};

} // namespace

TEST(BrainTests, StartsServesAndStops)
{
    LoggedBrain fixture;
    auto brain = fixture.make(0);
    ASSERT_TRUE(brain->start().has_value());
    EXPECT_TRUE(brain->isRunning());
    auto port = *brain->gateway().boundPort();
    EXPECT_THAT(kiv::test::roundTrip(port, kiv::test::getRequest("/v1/health")), HasSubstr("\"status\":\"online\""));
    // With port 0 asked for, the line must name the port really bound, not the one in the options.
    EXPECT_THAT(fixture.logText(), HasSubstr("[Brain.INFO] [Gateway] Brain online — gateway listening on 127.0.0.1:" + std::to_string(port) + " (callers dial 127.0.0.1)\n"));

    brain->stop();
    EXPECT_FALSE(brain->isRunning());
    EXPECT_THAT(fixture.logText(), HasSubstr("[Brain.INFO] [Shutdown] Graceful shutdown complete in "));
}

TEST(BrainTests, PortHeldThroughEveryAttemptFailsWithPortInUseAndOneErrorLine)
{
    LoggedBrain fixture;
    HeldPort held;
    auto brain = fixture.make(held.port);
    auto started = std::chrono::steady_clock::now();
    auto result = brain->start();
    auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), BrainError::portInUse(held.port));
    // There is a wait between attempts but none after the last, so three attempts, for instance,
    // would take at least 2 x 100 ms.
    EXPECT_GE(elapsed, (GatewayAssembly::listenAttempts - 1) * retryDelay);
    auto text = fixture.logText();
    std::string holderName;
    // The port is held by this very process, so the name and number the brain reports must be the
    // test's own, read here from /proc.
    std::getline(std::ifstream("/proc/self/comm"), holderName);
    auto line = "[Brain.ERROR] [Gateway] Kiv cannot start: port " + std::to_string(held.port) + " (set in Settings > General) is held by another program ("
        + holderName + ", process " + std::to_string(::getpid()) + "); quit it, or choose another port in Settings > General or with KIV_PORT\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and the last match being the same means that the failed attempts before the last
    // did not log errors of their own.
    EXPECT_EQ(text.find("[Brain.ERROR]"), text.rfind("[Brain.ERROR]")) << "one error line: " << text;
    EXPECT_FALSE(brain->isRunning());
}

TEST(BrainTests, PortFreedDuringTheRetriesIsTaken)
{
    LoggedBrain fixture;
    HeldPort held;
    auto brain = fixture.make(held.port);
    std::jthread release([&held] {
        // Comes to 150 ms, which is between the retries due at about 100 and 200 ms, so the port
        // is still held at first and free for a later attempt. The thread is declared after held
        // and joins before held is destroyed.
        std::this_thread::sleep_for(retryDelay + retryDelay / 2);
        held.acceptor.reset();
    });
    ASSERT_TRUE(brain->start().has_value());
    EXPECT_EQ(brain->gateway().boundPort(), held.port);
    EXPECT_THAT(fixture.logText(), testing::Not(HasSubstr("ERROR")));
}

TEST(BrainTests, ConversationStoreIsOpenedAndHandedToTheGatewayItMakes)
{
    LoggedBrain fixture;
    BrainOptions options;
    options.directory = fixture.dataDir.path();
    options.port = 0;
    options.log = &fixture.log;
    auto brain = Brain::create(std::move(options));
    ASSERT_TRUE(brain.has_value());
    EXPECT_TRUE((*brain)->persistenceAvailable());
    EXPECT_EQ((*brain)->persistenceFailure(), std::nullopt);
    // Compares pointers: the routes must use the very store the brain opened, not a second one on
    // the same file.
    EXPECT_EQ((*brain)->routeServices()->conversationStore, (*brain)->conversationStore());
    ASSERT_TRUE((*brain)->conversationStore()->createConversation("first").has_value());
}

TEST(BrainTests, UnopenableConversationStoreIsLoggedAndTheBrainRunsWithoutIt)
{
    // The brain makes its own gateway here and would otherwise listen on all interfaces.
    kiv::test::ScopedEnv loopbackOnly("KIV_BIND_HOST", "127.0.0.1");
    LoggedBrain fixture;
    // A folder where the conversation database should be: it cannot be opened.
    std::filesystem::create_directories(fixture.dataDir.file("conversation.db"));

    BrainOptions options;
    options.directory = fixture.dataDir.path();
    options.port = 0;
    options.log = &fixture.log;
    auto brain = Brain::create(std::move(options));
    ASSERT_TRUE(brain.has_value());
    EXPECT_FALSE((*brain)->persistenceAvailable());
    ASSERT_TRUE((*brain)->persistenceFailure().has_value());
    // The routes are given no store at all, which is what they later turn into a 503 for this one
    // request while the brain runs on.
    EXPECT_EQ((*brain)->routeServices()->conversationStore, nullptr);
    EXPECT_THAT(fixture.logText(),
        HasSubstr("[Brain.ERROR] [Brain] ConversationStore unavailable — " + *(*brain)->persistenceFailure() + ". Chat will run without durable persistence.\n"));

    ASSERT_TRUE((*brain)->start().has_value());
    auto port = *(*brain)->gateway().boundPort();
    auto response = kiv::test::roundTrip(port, kiv::test::getRequest("/v1/conversation/count"));
    // Another store in the same folder is still created, so one that cannot be opened does not
    // hold back the rest.
    EXPECT_TRUE(std::filesystem::exists(fixture.dataDir.file("memory.db")));
    EXPECT_EQ(kiv::test::statusLineOf(response), "HTTP/1.1 503 Service Unavailable");
    // The answer names the file, its cause and fix, not just a missing store.
    auto body = nlohmann::json::parse(kiv::test::bodyOf(response), nullptr, false);
    EXPECT_EQ(body.value("file", ""), "conversation.db") << body;
    EXPECT_EQ(body.value("cause", ""), "it is a directory, not a database file") << body;
    EXPECT_THAT(body.value("fix", ""), HasSubstr("move the directory out of the data folder")) << body;
}

TEST(BrainTests, StartLoadsTheAgentsIntoTheGatewayItMakes)
{
    LoggedBrain fixture;
    BrainOptions options;
    options.directory = fixture.dataDir.path();
    options.port = 0;
    options.log = &fixture.log;
    auto brain = Brain::create(std::move(options));
    ASSERT_TRUE(brain.has_value());
    ASSERT_TRUE((*brain)->start().has_value());
    // Starting writes the agent's file into the data folder, which was empty before; the request
    // below shows that the gateway knows the agent too.
    EXPECT_TRUE(std::filesystem::exists(fixture.dataDir.path() + "/agents/vello.json"));
    auto port = *(*brain)->gateway().boundPort();
    EXPECT_THAT(kiv::test::roundTrip(port, kiv::test::getRequest("/v1/agents")), HasSubstr("\"vello\""));
    (*brain)->stop();
}
