/*
 * Runs the real host program as a child process and checks its wire protocol, exit statuses and
 * log lines from the application's side. HostProcess spawns the host with one end of a socket pair
 * as its standard input, keeps the other end for framed messages and collects standard error
 * through a pipe. A test first answers the host's handshake, then exchanges requests and replies,
 * and last calls finish to gather the log and the exit status. Pixel data does not cross the
 * socket: messages carry a surface name, which the test looks up itself.
 */
#include "KivModXPC/Frame.h"
#include "KivModXPC/FramedFile.h"
#include "KivModXPC/SurfaceTransport.h"
#include "KivBase/NlohmannJson.h"
#include "KivHttp/LineSplitter.h"
#include "KivProcess/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

using namespace kiv;
using modxpc::ChildToParent;
using modxpc::Frame;
using modxpc::InputEvent;
using modxpc::ParentToChild;

namespace {

// A real kiv-modhost on a socket pair, with the test as the application.
class HostProcess {
public:
    // The optional id becomes the host's single argument and appears in its log prefix. Without
    // one the host logs "<no-id>".
    explicit HostProcess(std::optional<std::string> modId)
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // This local descriptor closes when the constructor returns, leaving the child with its
        // own copy. If the test kept it open, receive would never see end of stream after the host
        // exits. Close-on-exec does the same for the other end: the host does not inherit it, so
        // closeApplicationEnd really ends the connection.
        base::FileDescriptor hostEnd(fds[1]);
        m_wire = std::make_unique<modxpc::FramedFile>(base::FileDescriptor(fds[0]));
        process::SpawnOptions options;
        options.program = KIV_MODHOST_PROGRAM;
        if (modId)
            options.arguments = { *modId };
        options.input = process::InputMode::Descriptor;
        options.inputDescriptor = hostEnd.get();
        options.output = process::OutputMode::Null;
        options.error = process::OutputMode::Pipe;
        auto child = process::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << (child ? "" : child.error().message);
        if (child)
            m_child = std::make_unique<process::ChildProcess>(std::move(*child));
    }

    // Returns the undecoded text, so a test can compare the handshake byte for byte instead of
    // through the decoder.
    std::string firstFrameBody()
    {
        auto body = m_wire->recv();
        EXPECT_TRUE(body && *body);
        return body && *body ? **body : std::string();
    }

    // ASSERT_TRUE returns from this function only. A failed send marks the test as failed, but the
    // caller continues with its next line.
    void send(const ParentToChild& message) { ASSERT_TRUE(trySend(message)); }
    // For a host that may already have closed its end.
    bool trySend(const ParentToChild& message) { return m_wire->send(*Frame::encode(message)).has_value(); }
    // Builds a frame by hand, as four length bytes in the machine's own byte order followed by the
    // body. It bypasses the encoder, so bodies that are no valid message can be sent. For "{}" the
    // length is 2 and the whole frame is 6 bytes.
    void sendRaw(std::string_view body)
    {
        std::string frame(4, '\0');
        auto length = static_cast<std::uint32_t>(body.size());
        std::memcpy(frame.data(), &length, 4);
        frame.append(body);
        ASSERT_TRUE(m_wire->send(frame));
    }

    // Messages other than logs, in order.
    ChildToParent receive()
    {
        while (true) {
            auto body = m_wire->recv();
            EXPECT_TRUE(body && *body);
            // A closed connection ends the loop with a default message, which keeps a dead host
            // from hanging the test here. A body that does not decode is recorded as a failure and
            // reading goes on.
            if (!body || !*body)
                return {};
            auto message = Frame::decode<ChildToParent>(**body);
            EXPECT_TRUE(message);
            if (message && !std::holds_alternative<ChildToParent::Log>(message->value))
                return *message;
        }
    }

    // Must run before any other request, since the host treats any message other than an
    // acknowledgement as fatal at this stage.
    void greet()
    {
        EXPECT_EQ(firstFrameBody(), R"({"handshake":{"kitVersion":"1.0.0"}})");
        send({ ParentToChild::HandshakeAck { true, std::nullopt } });
    }

    // Takes the next message that is not a log as the reply. Channels that post events or frames
    // during the call need send and receive instead, because those messages arrive first.
    std::string invoke(std::uint64_t reqId, const std::string& channel, const std::string& payload = {})
    {
        send({ ParentToChild::Invoke { reqId, channel, payload } });
        auto reply = receive();
        const auto* result = std::get_if<ChildToParent::InvokeResult>(&reply.value);
        EXPECT_TRUE(result) << channel;
        if (!result)
            return {};
        EXPECT_EQ(result->reqId, reqId);
        return result->payload ? *result->payload : "error: " + result->error.value_or("");
    }

    void closeApplicationEnd() { m_wire.reset(); }

    // Waits for the exit and returns it with the host's own lines on standard
    // error (Qt may add lines of its own).
    std::pair<process::ExitStatus, std::string> finish()
    {
        // Standard error is read to its end before the wait. Waiting first could hang, because a
        // host blocked on a full pipe would never exit. The read ends once the host's side of the
        // pipe is closed, so call this only when the host is about to exit.
        std::string errorText;
        char buffer[4096];
        while (true) {
            auto got = ::read(m_child->errorDescriptor(), buffer, sizeof buffer);
            if (got <= 0)
                break;
            errorText.append(buffer, static_cast<std::size_t>(got));
        }
        std::string hostLines;
        http::LineSplitter splitter;
        auto lines = splitter.feed(errorText);
        // A last line without a newline, as a crash may leave, is still collected.
        if (auto last = splitter.finish())
            lines.push_back(*last);
        for (const auto& line : lines) {
            if (line.starts_with("[modhost "))
                hostLines += line + "\n";
        }
        return { m_child->wait(), hostLines };
    }

private:
    std::unique_ptr<modxpc::FramedFile> m_wire;
    std::unique_ptr<process::ChildProcess> m_child;
};

} // namespace

// The exit status separates two kinds of failure. It is 75 when no readable answer arrives,
// because the connection closed or the body did not decode. It is 76 when a readable message
// arrives that is not an acceptance.
TEST(ModHostProcessTest, TheHandshakeDecidesWhetherTheHostServes)
{
    struct Case {
        const char* name;
        std::optional<std::string> modId;
        std::function<void(HostProcess&)> answer;
        process::ExitStatus status;
        std::string lastLine;
    };
    const Case cases[] = {
        { "closed before the ack", "m", [](HostProcess& host) { host.closeApplicationEnd(); },
            process::ExitStatus::exited(75), "[modhost m] fatal: parent closed before handshake ack" },
        { "an invoke first", "m", [](HostProcess& host) { host.send({ ParentToChild::Invoke { 1, "echo", "" } }); },
            process::ExitStatus::exited(76), R"([modhost m] fatal: unexpected pre-ack message: {"invoke":{"channel":"echo","payload":"","reqId":1}})" },
        { "rejected without a reason", "m", [](HostProcess& host) { host.send({ ParentToChild::HandshakeAck { false, std::nullopt } }); },
            process::ExitStatus::exited(76), "[modhost m] fatal: parent rejected handshake: <no reason>" },
        { "rejected with a reason", "m", [](HostProcess& host) { host.send({ ParentToChild::HandshakeAck { false, "kit-major mismatch host=1 child=2" } }); },
            process::ExitStatus::exited(76), "[modhost m] fatal: parent rejected handshake: kit-major mismatch host=1 child=2" },
        { "not a message", "m", [](HostProcess& host) { host.sendRaw("{}"); },
            process::ExitStatus::exited(75), "[modhost m] fatal: handshake: Codec failure: Invalid number of keys found, expected one." },
        // Accepted, then the application goes away: a quiet, normal end.
        { "accepted without an id", std::nullopt, [](HostProcess& host) {
             host.send({ ParentToChild::HandshakeAck { true, std::nullopt } });
             host.closeApplicationEnd();
         },
            process::ExitStatus::exited(0), "[modhost <no-id>] ready" },
    };
    for (const auto& c : cases) {
        HostProcess host(c.modId);
        EXPECT_EQ(host.firstFrameBody(), R"({"handshake":{"kitVersion":"1.0.0"}})") << c.name;
        c.answer(host);
        auto [status, errorText] = host.finish();
        EXPECT_EQ(status, c.status) << c.name << "\n" << errorText;
        // The exact comparison also shows that the host writes no other line of its own. In the
        // accepted case "ready" is the single line, and the closed connection adds nothing.
        EXPECT_EQ(errorText, c.lastLine + "\n") << c.name;
    }
}

TEST(ModHostProcessTest, ServesTheSampleModuleUntilItCrashes)
{
    HostProcess host("fixture");
    host.greet();
    // Asking before a module is loaded gives an error reply and does not end the host, so the load
    // below still works.
    EXPECT_EQ(host.invoke(1, "echo", "hi"), "error: no mod loaded");
    host.send({ ParentToChild::LoadMod { 2, KIV_FIXTURE_MODULE, "", "fixture" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::LoadModResult { 2, true, std::nullopt } }));
    // A second load is refused under its own request id, and the module already loaded keeps
    // answering.
    host.send({ ParentToChild::LoadMod { 3, KIV_FIXTURE_MODULE, "", "fixture" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::LoadModResult { 3, false, "mod already loaded" } }));
    EXPECT_EQ(host.invoke(4, "upper", "echo"), "ECHO");

    // A frame that is no message is logged and skipped; messages that need no
    // answer get none.
    host.sendRaw("{not json");
    host.send({ ParentToChild::HandshakeAck { true, std::nullopt } });
    host.send({ ParentToChild::RequestResult { 1, std::nullopt, std::nullopt } });
    host.send({ ParentToChild::RenderSize { 800, 600, 2 } });
    host.send({ ParentToChild::Input { { InputEvent::MouseDown { modxpc::MouseButton::left, 3, 4, {}, 1 } } } });
    host.send({ ParentToChild::Input { { InputEvent::FocusChanged { true } } } });
    // The host may merge waiting moves, so the number that reaches the module depends on timing.
    // The checks below therefore ask only that mouseMoved is not zero, while the click and the
    // focus change must each be counted once.
    for (int i = 0; i < 10000; ++i)
        host.send({ ParentToChild::Input { { InputEvent::MouseMoved { double(i), 0, {} } } } });
    // The counts already include the input sent before this call, so a request does not overtake
    // input that is waiting.
    auto counts = host.invoke(5, "get-input-counts");
    EXPECT_NE(counts.find(R"("mouseDown":1)"), std::string::npos) << counts;
    EXPECT_NE(counts.find(R"("focusState":1)"), std::string::npos) << counts;
    EXPECT_EQ(counts.find(R"("mouseMoved":0)"), std::string::npos) << counts;

    host.send({ ParentToChild::Invoke { 6, "crash", "" } });
    // The crash channel sends no reply, so the test goes straight to finish and does not call
    // receive.
    auto [status, errorText] = host.finish();
    EXPECT_EQ(status, process::ExitStatus::signaled(SIGABRT));
    EXPECT_NE(errorText.find("[modhost fixture] ready\n"), std::string::npos) << errorText;
    EXPECT_NE(errorText.find("[modhost fixture] decode error: Codec failure: "), std::string::npos) << errorText;
}

TEST(ModHostProcessTest, OversizedRepliesAndCallbacksThenShutdown)
{
    HostProcess host("test");
    host.greet();
    host.send({ ParentToChild::LoadMod { 1, KIV_TEST_MODULE, "", "test" } });
    // The first load fails inside the module's entry point. The host reports it and keeps serving,
    // and the same load succeeds under the next id.
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::LoadModResult { 1, false, "entry returned 3" } }));
    host.send({ ParentToChild::LoadMod { 2, KIV_TEST_MODULE, "", "test" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::LoadModResult { 2, true, std::nullopt } }));

    // A reply too large for one frame is replaced by an error under the same request id. The call
    // after it shows that the connection is still usable.
    auto big = host.invoke(3, "big");
    EXPECT_TRUE(big.starts_with("error: reply exceeds frame cap (")) << big.substr(0, 80);
    EXPECT_EQ(host.invoke(4, "attached"), "v2");

    // A frame a module posts from inside a channel call arrives before the
    // call's reply.
    host.send({ ParentToChild::Invoke { 5, "post-null-event", "" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::Event { "ping", "" } }));
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::InvokeResult { 5, "0", std::nullopt } }));
    // The reply is the very next message, so the refused frame put nothing on the wire ahead of
    // it.
    EXPECT_EQ(host.invoke(6, "post-nan-frame"), "-2");

    // The request sent after the shutdown gets no reply before the acknowledgement, and its send
    // may fail because the host can already be gone. The host then exits with 0 and logs nothing
    // after "ready".
    host.send({ ParentToChild::Shutdown { 9 } });
    (void)host.trySend({ ParentToChild::Invoke { 10, "attached", "" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::ShutdownAck { 9 } }));
    auto [status, errorText] = host.finish();
    EXPECT_EQ(status, process::ExitStatus::exited(0));
    EXPECT_EQ(errorText, "[modhost test] ready\n");
}

TEST(ModHostProcessTest, TheSampleModuleSendsItsPixelsByName)
{
    HostProcess host("fixture");
    host.greet();
    host.send({ ParentToChild::LoadMod { 1, KIV_FIXTURE_MODULE, "", "fixture" } });
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::LoadModResult { 1, true, std::nullopt } }));

    // Every frame reaches the application before the call's answer.
    host.send({ ParentToChild::Invoke { 2, "render-multi", std::string("\x02\0\0\0", 4) } });
    for (std::uint32_t generation : { 1u, 2u }) {
        auto message = host.receive();
        const auto* frame = std::get_if<ChildToParent::SurfaceFrame>(&message.value);
        ASSERT_TRUE(frame) << generation;
        EXPECT_EQ(frame->generation, generation);
        EXPECT_EQ(frame->widthPx, 64);
        auto surface = modxpc::surfacetransport::lookup(frame->surfaceName);
        ASSERT_TRUE(surface) << surface.error().message;
        // Each frame has its own grey: generation 1 gives 0xFF010101 and generation 2 gives
        // 0xFF020202. Reading pixel (63, 63) also shows that the drawing reaches the far corner.
        EXPECT_EQ(surface->pixel(63, 63), 0xFF000000u + generation * 0x010101u);
    }
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::InvokeResult { 2, "ok", std::nullopt } }));

    // Sent without the invoke helper, which would mistake the pushed frame for the reply.
    host.send({ ParentToChild::Invoke { 3, "render-and-push", "" } });
    auto pushed = host.receive();
    const auto* frame = std::get_if<ChildToParent::SurfaceFrame>(&pushed.value);
    ASSERT_TRUE(frame);
    EXPECT_EQ(modxpc::surfacetransport::lookup(frame->surfaceName)->pixel(0, 0), 0xFF00AA00u);
    EXPECT_EQ(host.receive(), (ChildToParent { ChildToParent::InvokeResult { 3, "ok", std::nullopt } }));

    // Here the reply's payload is the surface name itself. One pixel is marked and its neighbour
    // must still be zero, which would catch a wrong offset.
    auto marked = modxpc::surfacetransport::lookup(host.invoke(4, "make-surface"));
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_EQ(marked->pixel(0, 0), 0xCAFEF00Du);
    EXPECT_EQ(marked->pixel(1, 0), 0u);

    // This reply is JSON that describes the surface. The two pixels sample different parts of the
    // picture, one near the corner and one in the middle of its 128-pixel width.
    auto scene = nlohmann::json::parse(host.invoke(5, "render-swiftui"));
    EXPECT_EQ(scene["widthPx"], 128);
    EXPECT_EQ(scene["generation"], 1);
    auto drawn = modxpc::surfacetransport::lookup(scene["surfaceName"].get<std::string>());
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_EQ(drawn->pixel(2, 2), 0xFFAA0001u);
    EXPECT_EQ(drawn->pixel(64, 64), 0xFFF0F0F0u) << "the scene's disc, drawn by Qt Quick";

    // The host's surfaces outlive it until the application unlinks them.
    host.send({ ParentToChild::Invoke { 6, "crash", "" } });
    // The publisher's process id is read from a surface name, since HostProcess does not expose
    // its child's id. Finish then waits for the exit, so the names are counted after the host is
    // gone.
    int pid = *modxpc::surfacetransport::publisherOf(marked->name());
    host.finish();
    // Five names remain: two from render-multi and one each from render-and-push, make-surface and
    // render-swiftui. A new surface in this test changes the number. Unlinking them here also
    // keeps them from staying on the system after the run.
    EXPECT_EQ(modxpc::surfacetransport::unlinkNamesOf(pid), 5u);
}
