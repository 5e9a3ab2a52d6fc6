// The sample module: answers a fixed set of channels and counts the input
// events the host forwards, so the out-of-process path can be checked end to
// end.

#include <kiv_module.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

KivModPostSurfaceFrameFn hostPostSurfaceFrame = nullptr;

// Only the host's work thread calls the module, so the counters need no lock.
struct InputCounts {
    std::int64_t mouseDown = 0;
    std::int64_t mouseUp = 0;
    std::int64_t mouseMoved = 0;
    std::int64_t mouseDragged = 0;
    std::int64_t scrollWheel = 0;
    std::int64_t magnify = 0;
    std::int64_t keyDown = 0;
    std::int64_t keyUp = 0;
    std::int64_t flagsChanged = 0;
    bool focusState = false;
};
InputCounts counts;

enum class Field { button, number, integer, modifiers, keyCode, text, boolean };

struct FieldSpec {
    const char* name;
    Field kind;
};

struct CaseSpec {
    const char* name;
    std::int64_t* counter; // null for focusChanged
    std::initializer_list<FieldSpec> fields;
};

const CaseSpec kCases[] = {
    { "mouseDown", &counts.mouseDown, { { "button", Field::button }, { "xPt", Field::number }, { "yPt", Field::number }, { "modifiers", Field::modifiers }, { "clickCount", Field::integer } } },
    { "mouseUp", &counts.mouseUp, { { "button", Field::button }, { "xPt", Field::number }, { "yPt", Field::number }, { "modifiers", Field::modifiers }, { "clickCount", Field::integer } } },
    { "mouseMoved", &counts.mouseMoved, { { "xPt", Field::number }, { "yPt", Field::number }, { "modifiers", Field::modifiers } } },
    { "mouseDragged", &counts.mouseDragged, { { "button", Field::button }, { "xPt", Field::number }, { "yPt", Field::number }, { "modifiers", Field::modifiers } } },
    { "scrollWheel", &counts.scrollWheel, { { "xPt", Field::number }, { "yPt", Field::number }, { "deltaX", Field::number }, { "deltaY", Field::number }, { "modifiers", Field::modifiers } } },
    { "magnify", &counts.magnify, { { "magnification", Field::number }, { "xPt", Field::number }, { "yPt", Field::number }, { "modifiers", Field::modifiers } } },
    { "keyDown", &counts.keyDown, { { "keyCode", Field::keyCode }, { "characters", Field::text }, { "modifiers", Field::modifiers }, { "isRepeat", Field::boolean } } },
    { "keyUp", &counts.keyUp, { { "keyCode", Field::keyCode }, { "characters", Field::text }, { "modifiers", Field::modifiers } } },
    { "flagsChanged", &counts.flagsChanged, { { "modifiers", Field::modifiers } } },
    { "focusChanged", nullptr, { { "hasFocus", Field::boolean } } },
};

bool integerWithin(const nlohmann::json& value, std::int64_t low, std::uint64_t high)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= high;
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        return number >= low && (number < 0 || static_cast<std::uint64_t>(number) <= high);
    }
    return false;
}

bool fieldIsValid(const nlohmann::json& value, Field kind)
{
    switch (kind) {
    case Field::button:
        return integerWithin(value, 0, 2);
    case Field::number:
        return value.is_number();
    case Field::integer:
        return integerWithin(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    case Field::modifiers:
        return integerWithin(value, 0, std::numeric_limits<std::uint32_t>::max());
    case Field::keyCode:
        return integerWithin(value, 0, std::numeric_limits<std::uint16_t>::max());
    case Field::text:
        return value.is_string();
    case Field::boolean:
        return value.is_boolean();
    }
    return false;
}

// The one case of an input event, when the event is well formed.
const CaseSpec* decodedCase(const nlohmann::json& event)
{
    if (!event.is_object())
        return nullptr;
    const CaseSpec* found = nullptr;
    for (const auto& spec : kCases) {
        if (!event.contains(spec.name))
            continue;
        if (found)
            return nullptr;
        found = &spec;
    }
    if (!found)
        return nullptr;
    const auto& fields = event.at(found->name);
    if (!fields.is_object())
        return nullptr;
    for (const auto& field : found->fields) {
        auto it = fields.find(field.name);
        if (it == fields.end() || !fieldIsValid(*it, field.kind))
            return nullptr;
    }
    return found;
}

int32_t succeed(std::string_view reply, uint8_t** outBytes, int32_t* outLen)
{
    if (reply.empty()) {
        if (outBytes)
            *outBytes = nullptr;
        if (outLen)
            *outLen = 0;
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(reply.size()));
    if (!buffer)
        std::abort();
    std::memcpy(buffer, reply.data(), reply.size());
    if (outBytes)
        *outBytes = buffer;
    else
        std::free(buffer);
    if (outLen)
        *outLen = static_cast<int32_t>(reply.size());
    return 0;
}

int32_t failWith(const char* message, char** errMsg)
{
    if (errMsg)
        *errMsg = strdup(message);
    return 1;
}

std::string inputCountsJson()
{
    nlohmann::json object {
        { "mouseDown", counts.mouseDown },
        { "mouseUp", counts.mouseUp },
        { "mouseMoved", counts.mouseMoved },
        { "mouseDragged", counts.mouseDragged },
        { "scrollWheel", counts.scrollWheel },
        { "magnify", counts.magnify },
        { "keyDown", counts.keyDown },
        { "keyUp", counts.keyUp },
        { "flagsChanged", counts.flagsChanged },
        { "focusState", counts.focusState ? 1 : 0 },
    };
    return object.dump();
}

} // namespace

extern "C" {

KIV_MODULE_EXPORT int32_t kiv_module_main(void)
{
    return 0;
}

KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn, KivModPostLogFn)
{
    hostPostSurfaceFrame = postSurfaceFrame;
}

KIV_MODULE_EXPORT void kiv_module_input_event(const uint8_t* bytes, int32_t len)
{
    if (!bytes || len <= 0)
        return;
    auto event = nlohmann::json::parse(bytes, bytes + len, nullptr, false);
    const CaseSpec* found = decodedCase(event);
    if (!found)
        return;
    if (found->counter)
        ++*found->counter;
    else
        counts.focusState = event.at(found->name).at("hasFocus").get<bool>();
}

KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t* payload, int32_t payloadLen,
    uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    std::string bytes;
    if (payload && payloadLen >= 1)
        bytes.assign(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(payloadLen));
    std::string_view name = channel ? channel : "";

    if (name == "echo")
        return succeed(bytes, outBytes, outLen);
    if (name == "upper") {
        for (auto& byte : bytes) {
            if (byte >= 'a' && byte <= 'z')
                byte = static_cast<char>(byte - 32);
        }
        return succeed(bytes, outBytes, outLen);
    }
    if (name == "fail")
        return failWith("intentional failure", errMsg);
    if (name == "crash")
        std::abort();
    if (name == "get-input-counts")
        return succeed(inputCountsJson(), outBytes, outLen);
    std::string unknown = "unknown channel: ";
    unknown.append(name);
    return failWith(unknown.c_str(), errMsg);
}

} // extern "C"
