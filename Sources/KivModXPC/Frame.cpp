/*
 * Turns module messages into length-prefixed JSON frames, and frame bodies back into messages. A
 * body is an object with one key, the case name, whose value holds the fields; encodeMessage takes
 * that name from the variant index, and decodeMessage finds the index from the name and hands it
 * to the switch for that direction. Payload bytes take a side path: the JSON carries an empty text
 * in their place, and the Base64 is written straight into the finished buffer. Nothing here keeps
 * state between calls, and decode takes the body alone, without the length prefix.
 */
#include "KivModXPC/Frame.h"

#include "KivBase/Base64.h"
#include "KivBase/Json.h"
#include "KivModXPC/Kit.h"
#include "KivModXPC/WireFields.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>

namespace kiv::modxpc {

namespace {

using Json = nlohmann::json;

// Each name stands at the index of its variant alternative, and decodeParentCase switches on the
// same index. Moving a name means moving the alternative and the case with it; the assertion below
// compares counts only, so a swapped pair would still compile.
constexpr std::array<std::string_view, 7> kParentCases {
    "loadMod", "invoke", "shutdown", "handshakeAck", "requestResult", "renderSize", "input",
};
static_assert(kParentCases.size() == std::variant_size_v<ParentToChild::Value>);

// The same index rule ties these names to decodeChildCase. None of them is also a parent case.
constexpr std::array<std::string_view, 10> kChildCases {
    "handshake", "loadModResult", "invokeResult", "shutdownAck", "log",
    "event", "request", "farewell", "surfaceFrame", "layerHostContext",
};
static_assert(kChildCases.size() == std::variant_size_v<ChildToParent::Value>);

// Deep enough for any message (the input event is the deepest at three).
constexpr std::size_t kMaxBodyDepth = 64;

// An absent value leaves the key out altogether instead of writing null.
void putOptional(Json& fields, const char* key, const std::optional<std::string>& text)
{
    if (text)
        fields[key] = *text;
}

// A message's bytes are not passed through the JSON library, which copies a
// string one character at a time: the body holds this empty text in their
// place, and encodeMessage writes the Base64 into the frame there.
constexpr std::string_view kBytesKey = "\"payload\":\"\"";

// Present but empty bytes still write the key, so they stay distinct from absent ones, whose key
// is left out.
void putOptionalBytes(Json& fields, const char* key, const std::optional<std::string>& bytes)
{
    if (bytes)
        fields[key] = "";
}

// Picks the payload at compile time by the shape of a member named payload: an optional gives its
// content or null, a plain string its address, and a message without the member null. A bytes
// field under another name would not be found here, nor by the search for kBytesKey. The pointer
// refers into the message, which must outlive its use.
template <typename Fields>
const std::string* bytesOf(const Fields& m)
{
    if constexpr (requires { m.payload.has_value(); })
        return m.payload ? &*m.payload : nullptr;
    else if constexpr (requires { m.payload.size(); })
        return &m.payload;
    else
        return nullptr;
}

Json fields(const ParentToChild::LoadMod& m)
{
    return { { "reqId", m.reqId }, { "dylibPath", m.dylibPath }, { "entryPoint", m.entryPoint }, { "modId", m.modId } };
}
Json fields(const ParentToChild::Invoke& m)
{
    return { { "reqId", m.reqId }, { "channel", m.channel }, { "payload", "" } };
}
Json fields(const ParentToChild::Shutdown& m) { return { { "reqId", m.reqId } }; }
Json fields(const ParentToChild::HandshakeAck& m)
{
    Json out { { "accepted", m.accepted } };
    putOptional(out, "reason", m.reason);
    return out;
}
Json fields(const ParentToChild::RequestResult& m)
{
    Json out { { "reqId", m.reqId } };
    putOptionalBytes(out, "payload", m.payload);
    putOptional(out, "error", m.error);
    return out;
}
Json fields(const ParentToChild::RenderSize& m)
{
    return { { "widthPx", m.widthPx }, { "heightPx", m.heightPx }, { "scaleFactor", m.scaleFactor } };
}
// The event is an object with its own case name as key, so it sits one level down under "_0",
// where decodeParentCase looks for it.
Json fields(const ParentToChild::Input& m) { return { { "_0", encodeInputEvent(m.event) } }; }

Json fields(const ChildToParent::Handshake& m) { return { { "kitVersion", m.kitVersion } }; }
Json fields(const ChildToParent::LoadModResult& m)
{
    Json out { { "reqId", m.reqId }, { "ok", m.ok } };
    putOptional(out, "error", m.error);
    return out;
}
Json fields(const ChildToParent::InvokeResult& m)
{
    Json out { { "reqId", m.reqId } };
    putOptionalBytes(out, "payload", m.payload);
    putOptional(out, "error", m.error);
    return out;
}
Json fields(const ChildToParent::ShutdownAck& m) { return { { "reqId", m.reqId } }; }
Json fields(const ChildToParent::Log& m) { return { { "level", m.level }, { "message", m.message } }; }
Json fields(const ChildToParent::Event& m)
{
    return { { "channel", m.channel }, { "payload", "" } };
}
Json fields(const ChildToParent::Request& m)
{
    return { { "reqId", m.reqId }, { "channel", m.channel }, { "payload", "" } };
}
Json fields(const ChildToParent::Farewell&) { return Json::object(); }
Json fields(const ChildToParent::SurfaceFrame& m)
{
    return { { "surfaceName", m.surfaceName }, { "widthPx", m.widthPx }, { "heightPx", m.heightPx },
        { "scaleFactor", m.scaleFactor }, { "generation", m.generation } };
}
Json fields(const ChildToParent::LayerHostContext& m)
{
    return { { "contextId", m.contextId }, { "widthPx", m.widthPx }, { "heightPx", m.heightPx }, { "scaleFactor", m.scaleFactor } };
}

// JSON has no NaN or infinity; the library would write them as null.
std::optional<std::string> firstNonFiniteNumber(const Json& value, std::string_view path)
{
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return std::string(path);
    if (!value.is_object())
        return std::nullopt;
    // Reports the innermost key, not a full path: a NaN xPt inside an input event comes back as
    // "xPt". Only objects are descended into, which is enough for the bodies built here, as they
    // hold no arrays.
    for (const auto& [key, member] : value.items()) {
        if (auto found = firstNonFiniteNumber(member, key))
            return found;
    }
    return std::nullopt;
}

template <typename Message, std::size_t N>
std::expected<std::string, WireError> encodeMessage(const Message& message, const std::array<std::string_view, N>& caseNames)
{
    // The index is that of the alternative held now, so a Farewell, index 7, becomes
    // {"farewell":{}}.
    Json body { { std::string(caseNames[message.value.index()]), std::visit([](const auto& m) { return fields(m); }, message.value) } };
    if (auto key = firstNonFiniteNumber(body, {}))
        return std::unexpected(WireError::codecFailure(fmt::format("\"{}\" is not a finite number, which JSON cannot carry", *key)));
    auto text = json::checkedDump(body);
    if (!text)
        return std::unexpected(WireError::codecFailure(text.error().message));
    const std::string* bytes = std::visit([](const auto& m) { return bytesOf(m); }, message.value);
    // The only text of this form is the key itself: inside a string every
    // quote is escaped. Keys are sorted, so the bytes go where they always did.
    const auto at = bytes ? text->find(kBytesKey) : std::string::npos;
    // Zero covers both a message without bytes and an empty payload; in either case the dumped
    // text is already the whole body.
    const auto encodedBytes = at == std::string::npos ? 0 : base::base64EncodedLength(bytes->size());
    const auto bodySize = text->size() + encodedBytes;
    if (bodySize > KivModXPCKit::maxMessageBytes)
        return std::unexpected(WireError::messageTooLarge(bodySize));
    auto length = static_cast<std::uint32_t>(bodySize);
    // Head ends just past the opening quote of the empty text, eleven of the key's twelve
    // characters. For {"invoke":{"channel":"c","payload":"","reqId":7}} the text is 49 characters,
    // the key starts at 25 and head is 36; a three-byte payload adds 4 Base64 characters, so the
    // body is 53 bytes and the frame 57.
    const auto head = at == std::string::npos ? text->size() : at + kBytesKey.size() - 1;
    std::string frame;
    frame.resize_and_overwrite(bodySize + 4, [&](char* out, std::size_t size) {
        // Lowest byte first whatever the host's byte order: a length of 300 gives 44, 1, 0, 0.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        std::memcpy(out + 4, text->data(), head);
        if (encodedBytes > 0)
            base::base64EncodeInto(*bytes, out + 4 + head);
        // With a payload the tail starts at the closing quote that head left behind; without one
        // head is the whole text and this copies nothing.
        std::memcpy(out + 4 + head + encodedBytes, text->data() + head, text->size() - head);
        return size;
    });
    // GCC 12's library can leave a short string at its whole capacity.
    if (frame.size() > bodySize + 4)
        frame.erase(bodySize + 4);
    return frame;
}

// The index is a place in kParentCases, so default can only be 6, the input case. Fields are read
// into locals and then passed by position, so their order must match the struct's members.
Expected<ParentToChild> decodeParentCase(std::size_t index, const wire::CaseFields& f)
{
    using P = ParentToChild;
    switch (index) {
    case 0: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto dylibPath = KIV_TRY(f.text("dylibPath"));
        auto entryPoint = KIV_TRY(f.text("entryPoint"));
        auto modId = KIV_TRY(f.text("modId"));
        return P { P::LoadMod { reqId, std::move(dylibPath), std::move(entryPoint), std::move(modId) } };
    }
    case 1: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto channel = KIV_TRY(f.text("channel"));
        auto payload = KIV_TRY(f.bytes("payload"));
        return P { P::Invoke { reqId, std::move(channel), std::move(payload) } };
    }
    case 2: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        return P { P::Shutdown { reqId } };
    }
    case 3: {
        auto accepted = KIV_TRY(f.boolean("accepted"));
        // Read as optional because putOptional leaves the key out when there is no reason.
        auto reason = KIV_TRY(f.optionalText("reason"));
        return P { P::HandshakeAck { accepted, std::move(reason) } };
    }
    case 4: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto payload = KIV_TRY(f.optionalBytes("payload"));
        auto error = KIV_TRY(f.optionalText("error"));
        return P { P::RequestResult { reqId, std::move(payload), std::move(error) } };
    }
    case 5: {
        auto widthPx = KIV_TRY(f.signed32("widthPx"));
        auto heightPx = KIV_TRY(f.signed32("heightPx"));
        auto scaleFactor = KIV_TRY(f.number("scaleFactor"));
        return P { P::RenderSize { widthPx, heightPx, scaleFactor } };
    }
    default: {
        auto event = KIV_TRY(decodeInputEvent(*KIV_TRY(f.member("_0"))));
        return P { P::Input { std::move(event) } };
    }
    }
}

Expected<ChildToParent> decodeChildCase(std::size_t index, const wire::CaseFields& f)
{
    using C = ChildToParent;
    switch (index) {
    case 0: {
        auto kitVersion = KIV_TRY(f.text("kitVersion"));
        return C { C::Handshake { std::move(kitVersion) } };
    }
    case 1: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto ok = KIV_TRY(f.boolean("ok"));
        auto error = KIV_TRY(f.optionalText("error"));
        return C { C::LoadModResult { reqId, ok, std::move(error) } };
    }
    case 2: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto payload = KIV_TRY(f.optionalBytes("payload"));
        auto error = KIV_TRY(f.optionalText("error"));
        return C { C::InvokeResult { reqId, std::move(payload), std::move(error) } };
    }
    case 3: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        return C { C::ShutdownAck { reqId } };
    }
    case 4: {
        auto level = KIV_TRY(f.text("level"));
        auto message = KIV_TRY(f.text("message"));
        return C { C::Log { std::move(level), std::move(message) } };
    }
    case 5: {
        auto channel = KIV_TRY(f.text("channel"));
        auto payload = KIV_TRY(f.bytes("payload"));
        return C { C::Event { std::move(channel), std::move(payload) } };
    }
    case 6: {
        auto reqId = KIV_TRY(f.unsigned64("reqId"));
        auto channel = KIV_TRY(f.text("channel"));
        auto payload = KIV_TRY(f.bytes("payload"));
        return C { C::Request { reqId, std::move(channel), std::move(payload) } };
    }
    case 7:
        return C { C::Farewell {} };
    case 8: {
        auto surfaceName = KIV_TRY(f.text("surfaceName"));
        auto widthPx = KIV_TRY(f.signed32("widthPx"));
        auto heightPx = KIV_TRY(f.signed32("heightPx"));
        auto scaleFactor = KIV_TRY(f.number("scaleFactor"));
        auto generation = KIV_TRY(f.unsigned64("generation"));
        return C { C::SurfaceFrame { std::move(surfaceName), widthPx, heightPx, scaleFactor, generation } };
    }
    // Index 9, the last name in kChildCases. contextId is read as unsigned, the pixel sizes as
    // signed.
    default: {
        auto contextId = KIV_TRY(f.unsigned32("contextId"));
        auto widthPx = KIV_TRY(f.signed32("widthPx"));
        auto heightPx = KIV_TRY(f.signed32("heightPx"));
        auto scaleFactor = KIV_TRY(f.number("scaleFactor"));
        return C { C::LayerHostContext { contextId, widthPx, heightPx, scaleFactor } };
    }
    }
}

// Three stages can fail: parsing within the depth and size limits, matching the single key against
// the names, and reading that case's fields. Each error text is wrapped in a codecFailure, so
// callers see one kind for every bad body.
template <typename Message, std::size_t N, typename DecodeCase>
std::expected<Message, WireError> decodeMessage(std::string_view body, const std::array<std::string_view, N>& caseNames, DecodeCase decodeCase)
{
    auto value = json::parse(body, { kMaxBodyDepth, KivModXPCKit::maxMessageBytes });
    if (!value)
        return std::unexpected(WireError::codecFailure(value.error().message));
    auto found = wire::singleCase(*value, caseNames);
    if (!found)
        return std::unexpected(WireError::codecFailure(found.error().message));
    auto message = decodeCase(found->index, wire::CaseFields(*found));
    if (!message)
        return std::unexpected(WireError::codecFailure(message.error().message));
    return std::move(*message);
}

} // namespace

// Which members carry meaning depends on kind: expected and got for a short read, byteCount for a
// size refusal, text for codec and handle failures. The last return is reached only by a value
// outside the enumerators.
std::string WireError::description() const
{
    switch (kind) {
    case Kind::shortRead:
        return fmt::format("Short read: expected {} bytes, got {}.", expected, got);
    case Kind::messageTooLarge:
        return fmt::format("Inbound frame too large: {} bytes (cap is {}).", byteCount, KivModXPCKit::maxMessageBytes);
    case Kind::codecFailure:
        return fmt::format("Codec failure: {}", text);
    case Kind::endOfStream:
        return "Peer closed the connection.";
    case Kind::handle:
        return text;
    }
    return text;
}

// The overload fixes the direction and with it the name table; the frame itself carries only the
// case name.
std::expected<std::string, WireError> Frame::encode(const ParentToChild& message)
{
    return encodeMessage(message, kParentCases);
}

std::expected<std::string, WireError> Frame::encode(const ChildToParent& message)
{
    return encodeMessage(message, kChildCases);
}

// The caller chooses the type by the end of the wire it reads from. The body is passed as
// FramedFile::recv returns it.
template <>
std::expected<ParentToChild, WireError> Frame::decode<ParentToChild>(std::string_view body)
{
    return decodeMessage<ParentToChild>(body, kParentCases, decodeParentCase);
}

template <>
std::expected<ChildToParent, WireError> Frame::decode<ChildToParent>(std::string_view body)
{
    return decodeMessage<ChildToParent>(body, kChildCases, decodeChildCase);
}

} // namespace kiv::modxpc
