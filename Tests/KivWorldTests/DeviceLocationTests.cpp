// The device location against a stand-in GeoClue (KivFakeGeoClue, a child
// serving the org.freedesktop.GeoClue2 objects) on a private dbus-daemon
// that DBUS_SYSTEM_BUS_ADDRESS names, so Qt's own geoclue2 plugin talks to
// it as to the system's service.

#include "KivWorldGlobe/DeviceLocation.h"

#include "KivBase/Files.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kiv::world {
namespace {

using namespace std::chrono_literals;

// Made on first use and kept for the whole process. QCoreApplication holds on to argc and argv by
// reference, so these are static as well and outlive the call.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "KivWorldTests";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop between checks, because the D-Bus replies the tests wait for are delivered
// through it; a plain sleep would never see them. The condition is tested before the deadline, so
// one that is already met succeeds whatever the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The private bus, made once: Qt reads the system bus's address once per
// process.
struct PrivateSystemBus {
    // Starts the daemon on a socket in the temporary folder and points Qt's system bus at it. A
    // failure is kept as text in problem instead of thrown, so each test can assert on it before
    // going further.
    PrivateSystemBus()
    {
        address = "unix:path=" + folder.file("bus");
        auto started = process::ChildProcess::spawn({ .program = "dbus-daemon",
            .arguments = { "--session", "--nofork", "--nopidfile", "--address=" + address },
            .pathSearch = process::PathSearch::Yes,
            .output = process::OutputMode::Null,
            .error = process::OutputMode::Null });
        if (!started) {
            problem = "dbus-daemon could not be started: " + started.error().message;
            return;
        }
        daemon.emplace(std::move(*started));
        // This has to happen before anything in the process opens the system bus, or Qt would
        // connect to the real one and stay with it.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        // The daemon starts in its own time. The socket file appearing is the sign that clients
        // can connect.
        if (!waitFor([&] { return std::filesystem::exists(folder.file("bus")); }, 10s))
            problem = "the private bus did not come up";
    }

    kiv::test::TempDir folder;
    std::string address;
    // Declared after the folder, so the process handle is destroyed before the folder that holds
    // the daemon's socket.
    std::optional<process::ChildProcess> daemon;
    std::string problem;
};

// The application is made first because the constructor's wait processes events. That order also
// has the bus destroyed before the application at exit, as statics go in reverse.
PrivateSystemBus& bus()
{
    application();
    static PrivateSystemBus privateBus;
    return privateBus;
}

// One stand-in for one test, giving the fixes it is handed.
class StandInGeoClue {
public:
    explicit StandInGeoClue(const std::vector<std::string>& fixes)
    {
        std::vector<std::string> arguments { "--address", bus().address, "--log", folder.file("log") };
        for (const auto& fix : fixes) {
            arguments.push_back("--fix");
            arguments.push_back(fix);
        }
        auto started = process::ChildProcess::spawn({ .program = KIV_FAKE_GEOCLUE, .arguments = arguments, .output = process::OutputMode::Null });
        if (!started) {
            problem = started.error().message;
            return;
        }
        child.emplace(std::move(*started));
        // The child writes "ready" after it owns the service name. A location asked for earlier
        // might find no GeoClue on the bus.
        if (!waitFor([&] { return log().find("ready") != std::string::npos; }, 10s))
            problem = "the stand-in did not own the GeoClue name";
    }

    // Reads the whole file anew on each call, since the child keeps appending to it. A file that
    // can't be read counts as empty, so the waits simply go on.
    std::string log() const { return base::readFile(folder.file("log")).value_or(""); }

    kiv::test::TempDir folder;
    std::optional<process::ChildProcess> child;
    std::string problem;
};

TEST(DeviceLocationTest, TheFirstFixNamesTheNearestCityAndTheServiceIsLetGo)
{
    ASSERT_EQ(bus().problem, "");
    // Both fixes are sent in one burst on Start, so the second may arrive before the stop does; it
    // still must not replace Paris.
    StandInGeoClue geoclue({ "48.8566,2.3522", "51.5074,-0.1278" });
    ASSERT_EQ(geoclue.problem, "");
    DeviceLocation location;
    location.ask();
    ASSERT_TRUE(waitFor([&] { return location.resolved(); })) << geoclue.log();
    EXPECT_DOUBLE_EQ(location.latitude(), 48.8566);
    EXPECT_DOUBLE_EQ(location.longitude(), 2.3522);
    EXPECT_EQ(location.city(), QStringLiteral("Paris")) << "London's fix came second and is not used";
    EXPECT_EQ(location.country(), QStringLiteral("FR"));
    EXPECT_EQ(location.state(), QString());
    EXPECT_TRUE(waitFor([&] { return geoclue.log().find("stop") != std::string::npos; })) << "updates stop after the first fix";
    EXPECT_NE(geoclue.log().find("start desktop=ai.qavo.Kiv accuracy=6"), std::string::npos) << geoclue.log();
    location.ask();
    QCoreApplication::processEvents();
    auto log = geoclue.log();
    // The first and the last "start" in the log are at the same place, so the second ask started
    // nothing new.
    EXPECT_EQ(log.find("start"), log.rfind("start")) << "asked once";
}

TEST(DeviceLocationTest, AFixAtSeaPublishesItsCoordinatesWithoutNames)
{
    ASSERT_EQ(bus().problem, "");
    StandInGeoClue geoclue({ "30,-40" });
    ASSERT_EQ(geoclue.problem, "");
    DeviceLocation location;
    location.ask();
    // A fix with no city near it still has to resolve; otherwise this wait would run into its
    // limit.
    ASSERT_TRUE(waitFor([&] { return location.resolved(); })) << geoclue.log();
    EXPECT_DOUBLE_EQ(location.latitude(), 30.0);
    EXPECT_DOUBLE_EQ(location.longitude(), -40.0);
    EXPECT_EQ(location.city(), QString());
    EXPECT_EQ(location.state(), QString());
    EXPECT_EQ(location.country(), QString());
}

} // namespace
} // namespace kiv::world
