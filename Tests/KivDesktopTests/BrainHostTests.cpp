// The brain host over the brain's real composition root: the start runs off
// the main thread and is published there, a held port is named, a second
// launch builds nothing, and a start overtaken by shutdown leaves no brain.

#include "DesktopTestSupport.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kiv::desktop::test {
namespace {

bool acceptsConnections(std::uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool accepted = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return accepted;
}

class BrainHostTest : public ::testing::Test {
protected:
    brain::BrainOptions options(std::uint16_t port) const
    {
        brain::BrainOptions options;
        options.directory = data.path();
        options.settingsDirectory = settings.path();
        options.port = port;
        options.bindHost = "127.0.0.1";
        options.endpoints.ollamaBaseURL = localURL(freePort(), "");
        return options;
    }

    QApplication& app { application() };
    appkit::QtMainQueue mainQueue { app };
    kiv::test::TempDir data;
    kiv::test::TempDir settings;
};

TEST_F(BrainHostTest, AHeldPortIsNamedAndOnlyShutdownAllowsAnotherLaunch)
{
    HeldPort held;
    BrainHost host(options(held.port()), mainQueue);
    host.launch();
    ASSERT_TRUE(waitFor([&] { return host.startupError().has_value(); }));
    // The port, what holds it and what to do.
    EXPECT_TRUE(host.startupError()->starts_with("Kiv cannot start: port " + std::to_string(held.port()) + " "))
        << *host.startupError();
    EXPECT_TRUE(host.startupError()->contains("is held by another program (KivDesktopTests, process " + std::to_string(::getpid()) + "); quit it"))
        << *host.startupError();
    EXPECT_FALSE(host.brain());

    // Failed: launching again does nothing until a shutdown.
    host.launch();
    EXPECT_TRUE(host.waitUntilIdle(kWaitLimit));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.startupError().has_value());
    host.shutdown();
    EXPECT_TRUE(host.startupError().has_value()) << "the last failure stays readable";
}

TEST_F(BrainHostTest, LaunchingTwiceBuildsOneBrainWhichShutdownStops)
{
    auto port = freePort();
    BrainHost host(options(port), mainQueue);
    int published = 0;
    QObject::connect(&host, &BrainHost::brainChanged, [&] { published += host.isRunning() ? 1 : 0; });
    host.launch();
    host.launch();
    ASSERT_TRUE(waitFor([&] { return host.isRunning() || host.startupError(); }));
    ASSERT_TRUE(host.isRunning()) << *host.startupError();
    // A second brain on the same port would have failed and said so.
    EXPECT_TRUE(host.waitUntilIdle(kWaitLimit));
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(host.startupError());
    EXPECT_FALSE(host.persistenceFailure());
    auto health = fetch({ .url = localURL(port, "/v1/health") });
    ASSERT_TRUE(health) << health.error().message;
    EXPECT_EQ(health->status, 200);

    host.shutdown();
    EXPECT_FALSE(host.isRunning());
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
    EXPECT_FALSE(fetch({ .url = localURL(port, "/v1/health") })) << "the gateway still answers after the stop";
}

TEST_F(BrainHostTest, AStartOvertakenByShutdownStopsItsBrainInsteadOfPublishingIt)
{
    auto port = freePort();
    BrainHost host(options(port), mainQueue);
    host.launch();
    host.shutdown();
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(host.startupError());
    EXPECT_FALSE(fetch({ .url = localURL(port, "/v1/health") }));

    // Stopped: a new launch starts afresh.
    host.launch();
    ASSERT_TRUE(waitFor([&] { return host.isRunning() || host.startupError(); }));
    EXPECT_TRUE(host.isRunning());
}

TEST_F(BrainHostTest, AStartedBrainNotYetPublishedIsStoppedByShutdown)
{
    // The start finishes while no events run, so its brain waits to be
    // published: a quit in that moment must still stop it. Only plain
    // connections check the port here, since `fetch` runs the event loop.
    auto port = freePort();
    BrainHost host(options(port), mainQueue);
    host.launch();
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
    ASSERT_TRUE(acceptsConnections(port)) << "the start did not bring the gateway up";
    EXPECT_FALSE(host.isRunning());

    host.shutdown();
    ASSERT_TRUE(host.waitUntilIdle(kWaitLimit));
    EXPECT_FALSE(acceptsConnections(port)) << "the held brain still serves after the shutdown";
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.isRunning()) << "the queued publication ran after the shutdown";
    EXPECT_FALSE(host.startupError());
}

} // namespace
} // namespace kiv::desktop::test
