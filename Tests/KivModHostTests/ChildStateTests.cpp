/*
 * Tests the module host's parts inside the test process: loading a module and calling its
 * channels, the C callbacks a module uses to post messages, and the queue that holds incoming
 * work. The callbacks write to a connection set for the whole process, so the callback test
 * installs one end of a socket pair there and reads the frames from the other end. The loading
 * tests use real shared modules, and the queue test needs neither a module nor a socket.
 */
#include "ChildState.h"
#include "HostCallbacks.h"
#include "KivModXPC/Frame.h"
#include "KivModXPC/FramedFile.h"
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kiv;
using namespace kiv::modhost;
using modxpc::ChildToParent;
using modxpc::InputEvent;
using modxpc::ParentToChild;

namespace {

// The host side of a connection with the test as the application.
struct Connection {
    // The fixture owns both ends, and setHostConnection is given a plain pointer to the host end.
    // The destructor body clears that pointer before the members are destroyed, so no callback can
    // reach a dead object.
    std::unique_ptr<modxpc::FramedFile> host;
    std::unique_ptr<modxpc::FramedFile> application;

    Connection()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        host = std::make_unique<modxpc::FramedFile>(base::FileDescriptor(fds[0]));
        application = std::make_unique<modxpc::FramedFile>(base::FileDescriptor(fds[1]));
        setHostConnection(host.get());
    }
    ~Connection() { setHostConnection(nullptr); }

    ChildToParent receive()
    {
        auto body = application->recv();
        EXPECT_TRUE(body && *body);
        auto message = modxpc::Frame::decode<ChildToParent>(body && *body ? **body : std::string());
        EXPECT_TRUE(message);
        // After a failed read or decode the caller gets a default message, so the test records the
        // failure and carries on without dereferencing an empty result.
        return message ? *message : ChildToParent {};
    }
};

std::string replyOf(ChildState& child, const std::string& channel, const std::string& payload = {})
{
    auto result = child.invoke(channel, payload);
    // Comparing the two flags with != requires exactly one of payload and error to be set. Errors
    // come back with the prefix "error: ", so one string comparison covers both outcomes.
    EXPECT_TRUE(result.payload.has_value() != result.error.has_value()) << channel;
    return result.payload ? *result.payload : "error: " + result.error.value_or("");
}

} // namespace

TEST(ChildStateTest, LoadingFollowsTheEntryPointAndAttachRules)
{
    ChildState child;
    EXPECT_EQ(replyOf(child, "echo"), "error: no mod loaded");

    auto missing = child.loadMod("/nonexistent/libmissing.so", "");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.value_or("").starts_with("dlopen: ")) << *missing.error;
    auto noEntry = child.loadMod(KIV_TEST_MODULE, "no_such_entry");
    EXPECT_EQ(noEntry.error, "symbol 'no_such_entry' not found");

    // A render size before the load is kept, not replayed.
    child.setRenderSize({ 640, 480, 2.0 });
    // The entry point returns 3 on the first attempt and succeeds on the second. A failed load
    // must therefore leave the child able to load again, while a load after a success is refused.
    auto first = child.loadMod(KIV_TEST_MODULE, "");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error, "entry returned 3");
    auto retry = child.loadMod(KIV_TEST_MODULE, "");
    EXPECT_TRUE(retry.ok);
    EXPECT_FALSE(retry.error);
    EXPECT_EQ(child.loadMod(KIV_TEST_MODULE, "").error, "mod already loaded");
    // The child still holds the 640-pixel width, yet the module answers "none" below: it hears of
    // a size only when one is set after the load.
    EXPECT_EQ(child.renderSize().widthPx, 640);

    EXPECT_EQ(replyOf(child, "attached"), "v2");
    EXPECT_EQ(replyOf(child, "render-size"), "none");
    child.setRenderSize({ 100, 50, 1.5 });
    EXPECT_EQ(replyOf(child, "render-size"), "100x50@1.500000");
    EXPECT_EQ(replyOf(child, "unknown"), "error: channel returned 1");
    // An empty reply is a success with an empty payload, which differs from having no payload.
    auto empty = child.invoke("empty", "");
    EXPECT_EQ(empty.payload, std::string());
    EXPECT_FALSE(empty.error);

    // This module has an entry point but no channel, input or size functions. Invoking a channel
    // reports the missing export, while input and size changes must simply return.
    ChildState minimal;
    ASSERT_TRUE(minimal.loadMod(KIV_MINIMAL_MODULE, "").ok);
    EXPECT_EQ(replyOf(minimal, "echo"), "error: mod did not export kiv_module_invoke_channel");
    minimal.deliverInput({ InputEvent::FocusChanged { true } });
    minimal.setRenderSize({ 1, 1, 1 });
}

TEST(ChildStateTest, TheSampleModuleAnswersItsChannelsAndCountsInput)
{
    ChildState child;
    child.deliverInput({ InputEvent::MouseDown { modxpc::MouseButton::left, 1, 2, {}, 1 } }); // before the load: dropped
    ASSERT_TRUE(child.loadMod(KIV_FIXTURE_MODULE, "").ok);
    EXPECT_EQ(replyOf(child, "upper", "echo"), "ECHO");
    // Only ASCII letters change case: the two bytes c3 a9 pass through as they are, between "A1"
    // and "Z".
    EXPECT_EQ(replyOf(child, "upper", "a1\xc3\xa9z"), "A1\xc3\xa9Z");
    // The explicit length 3 keeps the zero byte in the string. The echo must return all three
    // bytes, so payloads travel by length and not as terminated strings.
    EXPECT_EQ(replyOf(child, "echo", std::string("x\0y", 3)), std::string("x\0y", 3));
    auto empty = child.invoke("echo", "");
    EXPECT_EQ(empty.payload, std::string());
    EXPECT_EQ(replyOf(child, "fail"), "error: intentional failure");
    EXPECT_EQ(replyOf(child, "nope"), "error: unknown channel: nope");

    child.deliverInput({ InputEvent::MouseDown { modxpc::MouseButton::left, 1, 2, {}, 1 } });
    child.deliverInput({ InputEvent::FocusChanged { true } });
    // mouseDown is 1 although two were delivered, because the one sent before the load never
    // reached the module.
    EXPECT_EQ(replyOf(child, "get-input-counts"),
        R"({"flagsChanged":0,"focusState":1,"keyDown":0,"keyUp":0,"magnify":0,"mouseDown":1,"mouseDragged":0,"mouseMoved":0,"mouseUp":0,"scrollWheel":0})");
}

TEST(HostCallbacksTest, EachCallbackSendsOneFrameOrSaysWhyNot)
{
    EXPECT_EQ(kiv_modhost_post_log("info", "x"), KIV_MODHOST_POST_NO_CONNECTION);
    {
        Connection connection;
        // A null data pointer gives an empty payload, even with a length of 5.
        EXPECT_EQ(kiv_modhost_post_event("ping", nullptr, 5), KIV_MODHOST_POST_SENT);
        EXPECT_EQ(connection.receive(), (ChildToParent { ChildToParent::Event { "ping", "" } }));
        const uint8_t bytes[] = { 'a', 'b' };
        EXPECT_EQ(kiv_modhost_post_event("ping", bytes, 2), KIV_MODHOST_POST_SENT);
        EXPECT_EQ(connection.receive(), (ChildToParent { ChildToParent::Event { "ping", "ab" } }));
        // NaN and a null string are refused before anything is written. The next receive gets the
        // layer context, which shows that neither refused call left a frame on the wire.
        EXPECT_EQ(kiv_modhost_post_surface_frame("s", 1, 1, std::nan(""), 1), KIV_MODHOST_POST_NOT_ENCODABLE);
        EXPECT_EQ(kiv_modhost_post_log(nullptr, "x"), KIV_MODHOST_POST_NOT_ENCODABLE);
        EXPECT_EQ(kiv_modhost_post_layer_host_context(7, 2, 3, 2.0), KIV_MODHOST_POST_SENT);
        EXPECT_EQ(connection.receive(), (ChildToParent { ChildToParent::LayerHostContext { 7, 2, 3, 2.0 } }));
        EXPECT_EQ(kiv_modhost_post_surface_frame("kiv.surface", 64, 64, 1.0, 1), KIV_MODHOST_POST_SENT);
        EXPECT_EQ(connection.receive(), (ChildToParent { ChildToParent::SurfaceFrame { "kiv.surface", 64, 64, 1.0, 1 } }));

        // The application has closed its end: a write failure, never SIGPIPE.
        connection.application.reset();
        EXPECT_EQ(kiv_modhost_post_log("info", "after close"), KIV_MODHOST_POST_WRITE_FAILED);
    }
    // The connection went out of scope above and its destructor cleared the pointer, so the result
    // is the same as before any connection existed.
    EXPECT_EQ(kiv_modhost_post_log("info", "x"), KIV_MODHOST_POST_NO_CONNECTION);
}

TEST(WorkQueueTest, PointerMotionCoalescesAndOtherInputIsBounded)
{
    WorkQueue queue;
    // Ten thousand moves collapse into one waiting entry and the two render sizes into another,
    // which makes two.
    for (int i = 0; i < 10000; ++i)
        queue.submit({ ParentToChild::Input { { InputEvent::MouseMoved { double(i), 0, {} } } } });
    queue.submit({ ParentToChild::RenderSize { 1, 1, 1 } });
    queue.submit({ ParentToChild::RenderSize { 2, 2, 2 } });
    EXPECT_EQ(queue.waiting(), 2u);

    std::vector<WorkQueue::Submitted> outcomes;
    // With two entries already waiting, the key events fill the queue up to its limit and the rest
    // are dropped. Only the first drop reports droppedFirstOfBurst, so a caller can log a burst
    // once instead of once per event.
    for (int i = 0; i < 1200; ++i)
        outcomes.push_back(queue.submit({ ParentToChild::Input { { InputEvent::KeyUp { 1, "a", {} } } } }));
    EXPECT_EQ(queue.waiting(), WorkQueue::kMaxWaiting);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), WorkQueue::Submitted::droppedFirstOfBurst), 1);
    // Requests are never dropped.
    EXPECT_EQ(queue.submit({ ParentToChild::Invoke { 1, "echo", "" } }), WorkQueue::Submitted::queued);

    auto first = queue.next();
    ASSERT_TRUE(first);
    // The merged entry holds the newest position, 9999, and still comes out ahead of the render
    // size submitted after it. The render size likewise holds its last value.
    EXPECT_EQ(std::get<InputEvent::MouseMoved>(std::get<ParentToChild::Input>(first->value).event.value).xPt, 9999);
    EXPECT_EQ(*queue.next(), (ParentToChild { ParentToChild::RenderSize { 2, 2, 2 } }));
}
