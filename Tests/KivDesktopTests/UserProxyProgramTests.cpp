// The Kiv executable as a person behind a proxy starts it: http_proxy and
// https_proxy name a listener that answers every request with 502, as a
// proxy that cannot reach its upstream does. Kiv's calls to itself and to the
// local model server never go there: the question typed into the message
// field is answered by the stand-in Ollama, on the X screen.

#include "ProgramOnX.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>

// Named, since the test binary is built in unity batches.
namespace kiv::desktop::test::userproxy {
namespace {

constexpr std::string_view kProxiedModel = "gemma4:26b";

TEST(UserProxyProgramTest, BehindAProxyThatAnswers502AQuestionIsAnsweredByTheLocalModelAndTheProxySeesNoLoopbackCall)
{
    kiv::test::TestHttpServer proxy;
    for (const char* method : { "GET", "POST", "PUT", "DELETE", "HEAD", "CONNECT" })
        proxy.reply(method, "*", { 502, { { "Content-Type", "text/plain" } }, "Bad Gateway: the proxy has no route upstream" });
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kProxiedModel) }));
    ollama.reply("POST", "/api/chat", kiv::test::ollama::wholeStream(kProxiedModel, { "Madrid is the capital ", "of Spain." }));
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    kiv::test::TempDir home;
    const auto proxyURL = proxy.baseUrl();
    ProgramOnX program(home,
        { { "http_proxy", proxyURL }, { "https_proxy", proxyURL }, { "HTTP_PROXY", proxyURL }, { "HTTPS_PROXY", proxyURL },
            { "all_proxy", proxyURL }, { "no_proxy", "localhost" } });
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    if (!message)
        keepXScreen(screen, "user-proxy-no-message-field");
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "What is the capital of Spain?");

    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("Madrid is the capital of Spain.")) || lettersOf(read).contains(lettersOf("502"))
            || program.ended();
    });
    keepXScreen(screen, "user-proxy-answered");
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Madrid is the capital of Spain."))) << read;
    EXPECT_FALSE(lettersOf(read).contains(lettersOf("brain HTTP"))) << read;

    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    // A call to the outside may go there; none to this computer.
    std::string loopbackCalls;
    for (const auto& request : proxy.requests()) {
        const auto& target = request.target;
        if (target.starts_with("/") || target.contains("//127.") || target.contains("//localhost") || target.contains("[::1]")
            || target.starts_with("127.") || target.starts_with("localhost"))
            loopbackCalls += request.method + " " + target + "\n";
    }
    EXPECT_EQ(loopbackCalls, "") << "the proxy was sent Kiv's own calls";
    EXPECT_FALSE(ollama.requests().empty());
}

} // namespace
} // namespace kiv::desktop::test::userproxy
