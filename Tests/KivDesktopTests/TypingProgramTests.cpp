// The Kiv executable started as a person starts it, its onboarding done:
// what the person types with the X keyboard goes where they look. At the
// start, with no click, into the message row, whose window never holds the
// X keyboard; into the field of a sheet the moment it opens, whichever
// window's control opened it, none of it into the row behind.

#include "ProgramOnX.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv::desktop::test::typing {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

struct StandInOllama {
    StandInOllama()
    {
        server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
        server.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) { return kiv::test::ollama::wholeStream(kModel, { "Noted", "." }); });
    }
    bool asked(std::string_view sentence) const
    {
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const kiv::test::ReceivedRequest& request) {
            return request.target == "/api/chat" && request.body.find(sentence) != std::string::npos;
        });
    }
    kiv::test::TestHttpServer server;
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
};

// The letters of the message row as the X screen shows it.
std::string rowLetters(const QImage& shot, const MessageField& message)
{
    const QRect row(QPoint(message.field.left() - 40, message.field.top() - 6), QPoint(message.field.right() + 400, message.field.bottom() + 6));
    return lettersOf(readText(shot, row.intersected(shot.rect())));
}

// The letters of the window above the message row, where sheets open.
std::string aboveRowLetters(const QImage& shot, const MessageField& message)
{
    const QRect above(message.window.topLeft(), QPoint(message.window.right(), message.field.top() - 1));
    return lettersOf(readText(shot, above.intersected(shot.rect())));
}

TEST(TypingProgramTest, TypingGoesToTheMessageRowAtTheStartAndToTheChatsSearchTheMomentTheBarOpensIt)
{
    StandInOllama ollama;
    ASSERT_TRUE(ollama.modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    ProgramOnX program(home);
    ASSERT_TRUE(program.shown()) << program.said();
    QImage screen;
    const auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message row on the X screen; the program said:\n" << program.said();

    // With no click, as the window came up.
    constexpr std::string_view kSentence = "My passport is in the top drawer";
    runXdotool({ "type", "--delay", "20", std::string(kSentence) });
    runXdotool({ "key", "Return" });
    waitFor([&] { return ollama.asked(kSentence) || program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(ollama.asked(kSentence)) << "the sentence typed at the start did not reach the model; the program said:\n" << program.said();

    runXdotool({ "type", "--delay", "20", "hello" });
    auto shot = grabUntil([&](const QImage& grabbed) { return rowLetters(grabbed, *message).contains("hello") || program.ended(); });
    ASSERT_TRUE(rowLetters(shot, *message).contains("hello")) << rowLetters(shot, *message);

    // The bar's Chats button, and the keys at once.
    std::string tips;
    const auto chats = barButtonOnX(*message, "Chats", tips);
    ASSERT_TRUE(chats) << "no button of the bar has the tooltip \"Chats\"; the tooltips read: " << tips;
    runXdotool({ "mousemove", "--sync", std::to_string(chats->center().x()), std::to_string(chats->center().y()), "click", "1" });
    runXdotool({ "type", "--delay", "20", "plover" });
    shot = grabUntil([&](const QImage& grabbed) { return aboveRowLetters(grabbed, *message).contains("plover") || program.ended(); });
    keepXScreen(shot, "typing-into-chats-search");
    EXPECT_TRUE(aboveRowLetters(shot, *message).contains("plover")) << "the Chats search did not take the keys; the window read: "
                                                                     << aboveRowLetters(shot, *message);
    const auto row = rowLetters(shot, *message);
    EXPECT_TRUE(row.contains("hello") && !row.contains("plover")) << "the message row reads: " << row;

    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
}

} // namespace
} // namespace kiv::desktop::test::typing
