// Media keys over MPRIS on a private session bus the test starts itself
// (skipped where dbus-daemon is missing), and the one line said when there
// is no bus at all.

#include "QtTestApplication.h"

#include "../KivVoiceTests/VoiceTestLog.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "KivVoiceQt/MprisRemoteCommands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace kiv::voice {
namespace {

using namespace std::chrono_literals;
using testing::application;

// Two connections to one private daemon stand for the player and for the key sender, so the calls
// really cross the bus. Both belong to this thread, so a call is sent without blocking and the
// loop below has to serve Qt's events, or the handler would get no turn and no reply would come.
TEST(MprisRemoteCommandsTest, PlayPauseAndPlayOnTheBusReachTheHandler)
{
    application();
    kiv::test::TempDir folder;
    auto address = "unix:path=" + folder.file("bus");
    auto daemon = process::ChildProcess::spawn({ .program = "dbus-daemon",
        .arguments = { "--session", "--nofork", "--nopidfile", "--address=" + address },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Null,
        .error = process::OutputMode::Null });
    if (!daemon)
        GTEST_SKIP() << "dbus-daemon could not be started: " << daemon.error().message;

    // A started daemon may not listen yet, so this tries for up to 10 s, first for the socket's
    // file and then for a working connection.
    auto connect = [&](const char* name) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(folder.file("bus"))) {
                auto bus = QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromLatin1(name));
                if (bus.isConnected())
                    return bus;
                // Qt keeps a failed connection under its name and would hand the same one back, so
                // the name is freed before the next try.
                QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
            }
        }
        // After the deadline the name is unknown to Qt, which gives a disconnected connection for
        // the asserts below to catch.
        return QDBusConnection(QString::fromLatin1(name));
    };
    auto playerBus = connect("kiv.test.player");
    auto keysBus = connect("kiv.test.keys");
    ASSERT_TRUE(playerBus.isConnected());
    ASSERT_TRUE(keysBus.isConnected());
    {
        // The inner block destroys this object while its bus connection still stands.
        MprisRemoteCommands commands(playerBus, nullptr);
        ASSERT_TRUE(commands.isRegistered());
        int calls = 0;
        commands.setHandler([&] { ++calls; });
        for (const char* method : { "PlayPause", "Play", "Pause" }) {
            auto call = keysBus.asyncCall(QDBusMessage::createMethodCall(commands.serviceName(), QString::fromLatin1(MprisRemoteCommands::kObjectPath),
                QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(method)));
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!call.isFinished() && std::chrono::steady_clock::now() < deadline)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
        }
        // One handler serves all three methods, Pause too: three calls sent, three counted.
        EXPECT_EQ(calls, 3);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kiv.test.player"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kiv.test.keys"));
    daemon->terminate();
}

TEST(MprisRemoteCommandsTest, WithoutABusThereAreNoMediaKeysAndOneLineSaysSo)
{
    application();
    voice::test::CapturedLines log;
    // No connection was made under this name, so Qt gives a disconnected one and the test needs no
    // daemon.
    MprisRemoteCommands commands(QDBusConnection(QStringLiteral("kiv.test.none")), nullptr);
    EXPECT_FALSE(commands.isRegistered());
    EXPECT_EQ(log.count("[DEBUG] [Voice] no session bus — headphone and media keys are not handled"), 1u);
}

} // namespace
} // namespace kiv::voice
