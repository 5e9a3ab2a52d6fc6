// The Kiv executable started as a person starts it, its onboarding done:
// at every start, what the person types with the X keyboard goes into the
// message row with no click, and Return sends it to the model; at a scale
// factor that makes the screen smaller than the window, the window opens
// inside the screen, its message row on it. The Chats sheet opened by the
// bar's button takes the keys typed next in its search.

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

// The bar's Chats button, clicked as a person clicks it: the keys typed
// once the sheet shows go into its search, none into the message row.
void chatsSearchTakesTheKeysTypedNext(ProgramOnX& program, const MessageField& message)
{
    std::string tips;
    const auto chats = barButtonOnX(message, "Chats", tips);
    ASSERT_TRUE(chats) << "no button of the bar has the tooltip \"Chats\"; the tooltips read: " << tips;
    runXdotool({ "mousemove", "--sync", std::to_string(chats->center().x()), std::to_string(chats->center().y()), "click", "1" });
    const QRect above(message.window.topLeft(), QPoint(message.window.right(), message.field.top() - 1));
    std::string read;
    grabUntil([&](const QImage& shot) {
        read = readText(shot, above.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("Search chats")) || program.ended();
    });
    ASSERT_TRUE(lettersOf(read).contains(lettersOf("Search chats"))) << read;
    runXdotool({ "type", "--delay", "20", "plan" });
    const auto shot = grabUntil([&](const QImage& grabbed) {
        read = readText(grabbed, above.intersected(grabbed.rect()));
        return lettersOf(read).contains("plan") || program.ended();
    });
    keepXScreen(shot, "typing-into-chats-search");
    EXPECT_TRUE(lettersOf(read).contains("plan")) << "the Chats search did not take the keys; the window read: " << read;
    const QRect row(QPoint(message.field.left(), message.field.top() - 6), QPoint(message.field.right(), message.field.bottom() + 6));
    const auto rowRead = readText(shot, row.intersected(shot.rect()));
    EXPECT_FALSE(lettersOf(rowRead).contains("plan")) << "the keys went to the message row: " << rowRead;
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
        if (start.scale == "1") {
            EXPECT_NO_FATAL_FAILURE(chatsSearchTakesTheKeysTypedNext(program, *message));
        }
        auto run = program.finish();
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
    }
}

} // namespace
} // namespace kiv::desktop::test::typingatstart
