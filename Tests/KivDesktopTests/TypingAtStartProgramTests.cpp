// The Kiv executable started as a person starts it, its onboarding done:
// at every start, what the person types with the X keyboard goes into the
// message row with no click, and Return sends it to the model; at a scale
// factor that makes the screen smaller than the window, the window opens
// inside the screen, its message row on it.

#include "ProgramOnX.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv::desktop::test::typingatstart {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

bool modelWasAsked(const kiv::test::TestHttpServer& server, std::string_view sentence)
{
    const auto requests = server.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const kiv::test::ReceivedRequest& request) {
        return request.target == "/api/chat" && request.body.find(sentence) != std::string::npos;
    });
}

TEST(TypingAtStartProgramTest, ASentenceTypedWithNoClickReachesTheModelAtEveryStartAndAtAnyScale)
{
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
    ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) { return kiv::test::ollama::wholeStream(kModel, { "Noted", "." }); });
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;

    struct Start {
        std::string scale;
        std::string sentence;
    };
    // The second start is on the same home, at a scale factor that makes the
    // X screen (1280 by 1024) smaller than the window's own size.
    const std::vector<Start> starts { { "1", "The spare bulbs are in the blue box" }, { "2", "My passport is in the top drawer" } };
    for (const auto& start : starts) {
        SCOPED_TRACE("QT_SCALE_FACTOR=" + start.scale);
        ProgramOnX program(home, { { "QT_SCALE_FACTOR", start.scale } });
        ASSERT_TRUE(program.shown()) << program.said();
        QImage screen;
        const auto message = messageFieldOnX(screen);
        keepXScreen(screen, QString("typing-at-start-scale-%1").arg(QString::fromStdString(start.scale)));
        ASSERT_TRUE(message) << "no message row on the X screen; the program said:\n" << program.said();

        // Typed where the person's keyboard is, with no click first.
        runXdotool({ "type", "--delay", "20", start.sentence });
        runXdotool({ "key", "Return" });
        EXPECT_TRUE(waitFor([&] { return modelWasAsked(ollama, start.sentence) || program.ended(); }, std::chrono::seconds(120)) && !program.ended())
            << "the sentence typed at the start did not reach the model; the program said:\n" << program.said();
        EXPECT_TRUE(modelWasAsked(ollama, start.sentence));
        auto run = program.finish();
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
    }
}

} // namespace
} // namespace kiv::desktop::test::typingatstart
