// The Kiv executable as a person starts it with its gateway told to listen
// on one address that is not 127.0.0.1 (KIV_BIND_HOST): the window still
// reaches its own brain there, and a question typed into it with the X
// keyboard streams the stand-in model's reply, read off the X screen.

#include "ProgramOnX.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace kiv::desktop::test::bindaddress {
namespace {

constexpr std::string_view kModel = "gemma4:26b";
// An address of the loopback device other than 127.0.0.1: it answers on
// every Linux without setting up, as a LAN address answers its own computer.
constexpr std::string_view kBindAddress = "127.0.0.2";

TEST(BindAddressProgramTest, WithTheGatewayOnAnotherAddressAQuestionTypedInTheWindowStreamsItsReply)
{
    kiv::test::TestHttpServer server;
    server.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
    server.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ollama::wholeStream(kModel, { "Paris is", " the capital." });
    });
    kiv::test::LoopbackRelay modelServer { 11434, server.port() };
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    kiv::test::TempDir home;
    ProgramOnX program(home, { { "KIV_BIND_HOST", std::string(kBindAddress) } });
    ASSERT_TRUE(program.shown()) << program.said();
    EXPECT_TRUE(program.heard(fmt::format("gateway listening on {}:", kBindAddress))) << program.said();
    EXPECT_TRUE(program.heard(fmt::format("(callers dial {})", kBindAddress))) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "What is the capital of France?");
    const QRect chat = chatOnX(*message);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("Paris is the capital.")) || program.ended();
    });
    keepXScreen(screen, "bind-address-reply");
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Paris is the capital."))) << read << "\nthe program said:\n" << program.said();
    EXPECT_FALSE(lettersOf(read).contains(lettersOf("cannot connect"))) << read;
}

} // namespace
} // namespace kiv::desktop::test::bindaddress
