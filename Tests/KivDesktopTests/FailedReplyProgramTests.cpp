// The Kiv executable as a person starts it, its local model server a
// stand-in that answers as Ollama does for a model it does not have: the
// person's question typed into the window's message field with the X
// keyboard, and the failed reply read off the X screen.

#include "ProgramOnX.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

TEST(FailedReplyProgramTest, AModelOllamaDoesNotHaveIsAFailedReplyOnScreenNamingTheModelAndItsDownload)
{
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
    ollama.reply("POST", "/api/chat", kiv::test::ollama::errorReply(404, "model 'gemma4:26b' not found"));
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    kiv::test::TempDir home;
    ProgramOnX program(home);
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    if (!message)
        keepXScreen(screen, "failed-reply-no-message-field");
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "What is the capital of Spain?");

    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("ollama pull gemma4:26b")) || program.ended();
    });
    keepXScreen(screen, "failed-reply-model-not-found");
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("What is the capital of Spain?"))) << read;
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Ollama has no model gemma4:26b (model 'gemma4:26b' not found)."))) << read;
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Download it with ollama pull gemma4:26b, then try again."))) << read;

    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
}

} // namespace
} // namespace kiv::desktop::test
