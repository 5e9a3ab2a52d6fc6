#include "KivModXPC/Frame.h"
#include "KivModXPC/Kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kiv::modxpc;

namespace {

std::string bodyOf(const std::string& frame)
{
    return frame.substr(4);
}

template <typename Message>
std::string encodedBody(const Message& message)
{
    auto frame = Frame::encode(message);
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().description());
    return frame ? bodyOf(*frame) : std::string();
}

template <typename Message>
std::string decodeFailure(std::string_view body)
{
    auto decoded = Frame::decode<Message>(body);
    if (decoded)
        return "decoded";
    EXPECT_EQ(decoded.error().kind, WireError::Kind::codecFailure);
    return decoded.error().description();
}

} // namespace

TEST(ModuleWireFormTest, EveryMessageRoundTripsAndTheFixedFormsAreExact)
{
    const ParentToChild parents[] = {
        { ParentToChild::LoadMod { 1, "/opt/mods/libx.so", "", "x" } },
        { ParentToChild::Invoke { std::numeric_limits<std::uint64_t>::max(), "echo", std::string("\0\xff\x01", 3) } },
        { ParentToChild::Shutdown { 9 } },
        { ParentToChild::HandshakeAck { false, "kit-major mismatch host=1 child=2" } },
        { ParentToChild::RequestResult { 3, std::nullopt, std::nullopt } },
        { ParentToChild::RenderSize { -1, std::numeric_limits<std::int32_t>::max(), 2 } },
        { ParentToChild::Input { { InputEvent::FocusChanged { true } } } },
    };
    for (const auto& message : parents) {
        auto decoded = Frame::decode<ParentToChild>(encodedBody(message));
        ASSERT_TRUE(decoded) << encodedBody(message) << ": " << decoded.error().description();
        EXPECT_EQ(*decoded, message) << encodedBody(message);
    }
    const ChildToParent children[] = {
        { ChildToParent::Handshake { "1.0.0" } },
        { ChildToParent::LoadModResult { 1, true, std::nullopt } },
        { ChildToParent::InvokeResult { 7, std::nullopt, "no mod loaded" } },
        { ChildToParent::InvokeResult { 8, std::string(), std::nullopt } },
        { ChildToParent::ShutdownAck { 2 } },
        { ChildToParent::Log { "info", "héllo \"/\"" } },
        { ChildToParent::Event { "tick", "abc" } },
        { ChildToParent::Request { 4, "ask", "" } },
        { ChildToParent::Farewell {} },
        { ChildToParent::SurfaceFrame { "kiv.surface.1", 640, 480, 2, 17 } },
        { ChildToParent::LayerHostContext { 4294967295u, 1, 1, 1.5 } },
    };
    for (const auto& message : children) {
        auto decoded = Frame::decode<ChildToParent>(encodedBody(message));
        ASSERT_TRUE(decoded) << encodedBody(message) << ": " << decoded.error().description();
        EXPECT_EQ(*decoded, message) << encodedBody(message);
    }

    EXPECT_EQ(encodedBody(ChildToParent { ChildToParent::Farewell {} }), R"({"farewell":{}})");
    EXPECT_EQ(encodedBody(ParentToChild { ParentToChild::Invoke { 5, "echo", "" } }), R"({"invoke":{"channel":"echo","payload":"","reqId":5}})");
    EXPECT_EQ(encodedBody(ChildToParent { ChildToParent::LoadModResult { 1, true, std::nullopt } }), R"({"loadModResult":{"ok":true,"reqId":1}})");
    EXPECT_EQ(encodedBody(ParentToChild { ParentToChild::Input { { InputEvent::FocusChanged { false } } } }),
        R"({"input":{"_0":{"focusChanged":{"hasFocus":false}}}})");
    EXPECT_EQ(encodedBody(ChildToParent { ChildToParent::Event { "e", "hi" } }), R"({"event":{"channel":"e","payload":"aGk="}})");

    auto frame = *Frame::encode(ChildToParent { ChildToParent::Farewell {} });
    EXPECT_EQ(frame.substr(0, 4), std::string("\x0f\0\0\0", 4));
}

TEST(ModuleWireFormTest, DecodingFollowsTheOneKeyAndOptionalFieldRules)
{
    auto invoke = Frame::decode<ParentToChild>(R"({"invoke":{"reqId":1,"channel":"c","payload":"","extra":1},"other":{}})");
    ASSERT_TRUE(invoke);
    EXPECT_EQ(std::get<ParentToChild::Invoke>(invoke->value).payload, "");
    for (auto body : { R"({"requestResult":{"reqId":3}})", R"({"requestResult":{"reqId":3,"error":null,"payload":null}})" }) {
        auto result = Frame::decode<ParentToChild>(body);
        ASSERT_TRUE(result) << body;
        EXPECT_EQ(*result, (ParentToChild { ParentToChild::RequestResult { 3, std::nullopt, std::nullopt } })) << body;
    }
    auto escapedSolidus = Frame::decode<ChildToParent>(R"({"log":{"level":"info","message":"a\/b"}})");
    ASSERT_TRUE(escapedSolidus);
    EXPECT_EQ(std::get<ChildToParent::Log>(escapedSolidus->value).message, "a/b");

    const std::string oneKey = "Codec failure: Invalid number of keys found, expected one.";
    EXPECT_EQ(decodeFailure<ParentToChild>("{}"), oneKey);
    EXPECT_EQ(decodeFailure<ParentToChild>(R"({"hello":{}})"), oneKey);
    EXPECT_EQ(decodeFailure<ParentToChild>(R"({"invoke":{"reqId":1,"channel":"c","payload":""},"shutdown":{"reqId":2}})"), oneKey);
    // A host message is not an application message.
    EXPECT_EQ(decodeFailure<ParentToChild>(R"({"farewell":{}})"), oneKey);

    const char* malformed[] = {
        "",
        "not json",
        R"({"shutdown":{"reqId":-1}})",
        R"({"shutdown":{"reqId":1.0}})",
        R"({"renderSize":{"widthPx":2147483648,"heightPx":1,"scaleFactor":1}})",
        R"({"renderSize":{"widthPx":1,"heightPx":1}})",
        R"({"invoke":{"reqId":1,"channel":"c","payload":"abc"}})",
        R"({"input":{"_0":{"keyDown":{"keyCode":1,"characters":"a","modifiers":0}}}})",
        R"({"handshakeAck":{"accepted":"yes"}})",
    };
    for (auto body : malformed)
        EXPECT_TRUE(decodeFailure<ParentToChild>(body).starts_with("Codec failure: ")) << body;
    EXPECT_TRUE(decodeFailure<ChildToParent>(R"({"layerHostContext":{"contextId":4294967296,"widthPx":1,"heightPx":1,"scaleFactor":1}})").starts_with("Codec failure: "));

    std::string deep(65, '[');
    deep += std::string(65, ']');
    EXPECT_TRUE(decodeFailure<ParentToChild>(R"({"invoke":)" + deep + "}").starts_with("Codec failure: "));
}

TEST(ModuleWireFormTest, EncodingRefusesWhatJsonCannotCarry)
{
    for (double bad : { std::nan(""), std::numeric_limits<double>::infinity() }) {
        auto frame = Frame::encode(ParentToChild { ParentToChild::RenderSize { 1, 1, bad } });
        ASSERT_FALSE(frame);
        EXPECT_EQ(frame.error().kind, WireError::Kind::codecFailure);
    }
    auto nanInput = Frame::encode(ParentToChild { ParentToChild::Input { { InputEvent::MouseMoved { std::nan(""), 0, {} } } } });
    ASSERT_FALSE(nanInput);
    EXPECT_EQ(nanInput.error().kind, WireError::Kind::codecFailure);

    auto notText = Frame::encode(ChildToParent { ChildToParent::Log { "info", "\xff" } });
    ASSERT_FALSE(notText);
    EXPECT_EQ(notText.error().kind, WireError::Kind::codecFailure);
}

TEST(ModuleWireKitTest, OnlyTheMajorComponentDecidesCompatibility)
{
    EXPECT_EQ(KivModXPCKit::version, "1.0.0");
    struct Case {
        const char* hostVersion;
        bool accepted;
        const char* reason;
    };
    const Case cases[] = {
        { "1.4", true, nullptr },
        { "1.7.3", true, nullptr },
        { "..1", true, nullptr },
        { "2.0.0", false, "kit-major mismatch host=1 child=2" },
        { "", false, "kit-major mismatch host=1 child=?" },
        { "...", false, "kit-major mismatch host=1 child=?" },
        { "10.0", false, "kit-major mismatch host=1 child=10" },
    };
    for (const auto& c : cases) {
        auto verdict = checkKitCompatibility(c.hostVersion);
        EXPECT_EQ(verdict.accepted, c.accepted) << c.hostVersion;
        EXPECT_EQ(verdict.reason, c.reason ? std::optional<std::string>(c.reason) : std::nullopt) << c.hostVersion;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// A refused frame frees what was read of it before the refusal: a thousand
// large frames, each wrong in a field after a long text, leave nothing
// allocated behind.
TEST(ModuleWireFormTest, RefusedFramesLeaveNothingBehind)
{
    const std::string large(16 * 1024, 'x');
    const std::vector<std::string> refusedChild {
        R"({"log":{"level":")" + large + R"(","message":5}})",
        R"({"request":{"reqId":1,"channel":")" + large + R"(","payload":"not base64!"}})",
        R"({"surfaceFrame":{"surfaceName":")" + large + R"(","widthPx":1,"heightPx":1,"scaleFactor":1,"generation":-1}})",
    };
    const std::vector<std::string> refusedParent {
        R"({"loadMod":{"reqId":1,"dylibPath":")" + large + R"(","entryPoint":"e","modId":7}})",
        R"({"input":{"_0":{"keyDown":{"keyCode":1,"characters":")" + large + R"(","modifiers":0,"isRepeat":"no"}}}})",
    };
    for (int round = 0; round < 200; ++round) {
        for (const auto& body : refusedChild)
            ASSERT_FALSE(Frame::decode<ChildToParent>(body)) << body.substr(0, 40);
        for (const auto& body : refusedParent)
            ASSERT_FALSE(Frame::decode<ParentToChild>(body)) << body.substr(0, 40);
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif
