// The sample module: answers a fixed set of channels and counts the input
// events the host forwards, so the out-of-process path can be checked end to
// end.

#include <kiv_module.h>

#include <nlohmann/json.hpp>

#ifdef KIV_FIXTURE_DRAWS_WITH_QT
#include "KivModXPCUI/SurfaceRenderer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Null until the host attaches its callbacks. The channels that push frames check it before they
// draw; those that only reply with a surface name do not need it.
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
    // The last hasFocus value received, not a count.
    bool focusState = false;
};
// Has to stay above kCases, which stores the addresses of its members. Nothing resets the totals
// while the process lives.
InputCounts counts;

// How a field's value is checked. `button`, `modifiers` and `keyCode` are integers that differ
// from `integer` only in their range.
enum class Field { button, number, integer, modifiers, keyCode, text, boolean };

struct FieldSpec {
    const char* name;
    Field kind;
};

// One accepted input event: its key in the JSON, the total it raises and the fields it must carry.
struct CaseSpec {
    const char* name;
    std::int64_t* counter; // null for focusChanged
    // An initializer_list only refers to its elements. They last here because the rows are
    // brace-initialised inside a namespace-scope array; assigning a new list to a row later would
    // leave it dangling.
    std::initializer_list<FieldSpec> fields;
};

// Drives recognition, validation and counting alike. A new counted event needs a row here, a
// member in InputCounts and an entry in inputCountsJson, which does not read this table.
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

// `high` is unsigned so that it can be compared with any unsigned JSON value. The unsigned branch
// skips `low`, which holds because the callers pass zero or a negative number for it.
bool integerWithin(const nlohmann::json& value, std::int64_t low, std::uint64_t high)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= high;
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        // The sign is tested before the cast, because -1 cast to uint64 would become the largest
        // value and fail the upper bound.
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
        // The upper limit is the signed maximum, so an unsigned 9223372036854775808 is refused.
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
    // This also catches text that failed to parse, as the discarded value the parser returns is
    // not an object.
    if (!event.is_object())
        return nullptr;
    const CaseSpec* found = nullptr;
    for (const auto& candidate : kCases) {
        if (!event.contains(candidate.name))
            continue;
        // Two known cases in one event make it ambiguous, so neither is counted. Keys that name no
        // case are passed over.
        if (found)
            return nullptr;
        found = &candidate;
    }
    if (!found)
        return nullptr;
    const auto& fields = event.at(found->name);
    if (!fields.is_object())
        return nullptr;
    for (const auto& field : found->fields) {
        auto it = fields.find(field.name);
        // Required fields must be present and of the right kind; extra fields are ignored.
        if (it == fields.end() || !fieldIsValid(*it, field.kind))
            return nullptr;
    }
    return found;
}

// A surface published the way kiv_module.h describes, with nothing but libc:
// a shared-memory object under a new name, header first, then the pixels.
struct Surface {
    // Without the leading slash, which is the form sent to the host.
    std::string name;
    // Points into the mapping at `base`, just past the header, and is not freed by itself.
    uint8_t* pixels = nullptr;
    // Header and pixels together, as munmap needs the size that was mapped.
    std::size_t length = 0;
    void* base = nullptr;

    Surface() = default;
    // A copy would unmap the same memory a second time.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // Only this process's mapping goes away. The shared-memory object keeps its name and contents,
    // so the application can still open it.
    ~Surface()
    {
        if (base)
            ::munmap(base, length);
    }
};

// Raised before use, so the first surface ends in ".1".
std::atomic<uint64_t> surfaceCounter { 0 };

std::string newSurfaceName()
{
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The longest name fits: 12 characters of prefix, up to 10 of process id, 19 of nanoseconds,
    // 20 of counter and two dots make 63, below the limit of 64.
    char name[KIV_SURFACE_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s%d.%llu.%llu", KIV_SURFACE_NAME_PREFIX, static_cast<int>(::getpid()),
        static_cast<unsigned long long>(nanoseconds), static_cast<unsigned long long>(++surfaceCounter));
    return name;
}

// Width × height pixels of BGRA, zero-filled; the application unlinks the
// name once the host has ended. False with `error` set when it cannot be made.
bool makeSurface(int32_t width, int32_t height, Surface& surface, std::string& error)
{
    surface.name = newSurfaceName();
    std::string path = "/" + surface.name;
    // O_EXCL makes a name that is already taken an error, so an existing surface is never
    // overwritten.
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string("shm_open failed: ") + std::strerror(errno);
        return false;
    }
    // Widened before multiplying, so the product is not computed in 32 bits. A 64 × 64 surface
    // takes 64 + 64 * 4 * 64 = 16448 bytes.
    surface.length = sizeof(KivSurfaceHeader) + std::size_t(width) * 4 * std::size_t(height);
    // A new object has no length. It must grow before it is touched, since access to a mapped page
    // beyond its end raises SIGBUS; the added bytes read as zero.
    bool sized = ::ftruncate(fd, static_cast<off_t>(surface.length)) == 0;
    // A failed resize is turned into MAP_FAILED so that one branch handles both failures. The
    // mapping stays valid after the descriptor is closed.
    void* base = sized ? ::mmap(nullptr, surface.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    // The name is unlinked on this path, because the caller gets no surface and the object would
    // otherwise stay behind.
    if (base == MAP_FAILED) {
        error = std::string("mapping the surface failed: ") + std::strerror(errno);
        ::shm_unlink(path.c_str());
        return false;
    }
    // Set only once the mapping exists, so the destructor never unmaps a failed one.
    surface.base = base;
    // The braces zero the fields not set below, among them `generation` and the padding.
    KivSurfaceHeader header {};
    header.magic = KIV_SURFACE_MAGIC;
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    // Rows are packed without padding: 64 pixels give 256 bytes.
    header.stride = static_cast<uint32_t>(width) * 4;
    header.format = KIV_SURFACE_FORMAT_BGRA;
    std::memcpy(base, &header, sizeof header);
    surface.pixels = static_cast<uint8_t*>(base) + sizeof header;
    return true;
}

// Every pixel set to `argb` (0xAARRGGBB: blue, green, red, alpha in memory).
bool makePublishedSurface(int32_t width, int32_t height, uint32_t argb, std::string& name, std::string& error)
{
    Surface surface;
    if (!makeSurface(width, height, surface, error))
        return false;
    // The value is copied in the machine's byte order. On a little-endian one 0xFF00AA00 is stored
    // as 00 AA 00 FF: blue 0, green 0xAA, red 0, alpha 0xFF.
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i)
        std::memcpy(surface.pixels + i * 4, &argb, 4);
    // Returning unmaps the surface, but the name still leads to the finished pixels.
    name = surface.name;
    return true;
}

int32_t succeed(std::string_view reply, uint8_t** outBytes, int32_t* outLen)
{
    // An empty reply is a null pointer and length 0, so the host has nothing to free.
    if (reply.empty()) {
        if (outBytes)
            *outBytes = nullptr;
        if (outLen)
            *outLen = 0;
        return 0;
    }
    // From malloc, because the host takes the buffer over and releases it with free.
    auto* buffer = static_cast<uint8_t*>(std::malloc(reply.size()));
    if (!buffer)
        std::abort();
    std::memcpy(buffer, reply.data(), reply.size());
    // Without an out-pointer nobody would own the buffer, so it is freed here; the length is still
    // reported below.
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
    // strdup allocates with malloc, which matches the host's free.
    if (errMsg)
        *errMsg = strdup(message);
    return 1;
}

std::string inputCountsJson()
{
    // Braced pairs that start with a string become a JSON object, not an array. Focus is written
    // as 0 or 1, like the counts beside it.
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

int32_t failWith(const std::string& prefix, const std::string& detail, char** errMsg)
{
    // The joined string lives until the call has returned, long enough for the other overload to
    // duplicate it.
    return failWith((prefix + detail).c_str(), errMsg);
}

constexpr const char* kNoCallback = "hostPostSurfaceFrame callback not installed";

int32_t renderMulti(const std::string& payload, uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    if (!hostPostSurfaceFrame)
        return failWith(kNoCallback, errMsg);
    uint32_t count = 3;
    // Four or more bytes give the frame count, lowest byte first: 05 00 00 00 means 5. A shorter
    // payload keeps 3, further bytes are ignored, and a count of 0 posts nothing yet still replies
    // "ok".
    if (payload.size() >= 4) {
        // Read as unsigned char, since a plain char of 0x80 or more may be negative and would set
        // the higher bits too.
        const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
        count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, error;
        // Raises the three colour bytes together: the first frame is 0xFF010101, the third
        // 0xFF030303.
        uint32_t grey = 0xFF000000u + (i + 1) * 0x010101u;
        if (!makePublishedSurface(64, 64, grey, name, error))
            return failWith("render-multi: ", error, errMsg);
        int32_t result = hostPostSurfaceFrame(name.c_str(), 64, 64, 1.0, uint64_t(i) + 1);
        // The first refused frame ends the run; those posted before it stay posted.
        if (result != 0)
            return failWith("post_surface_frame frame " + std::to_string(i) + " returned ", std::to_string(result), errMsg);
    }
    return succeed("ok", outBytes, outLen);
}

int32_t renderAndPush(uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    if (!hostPostSurfaceFrame)
        return failWith(kNoCallback, errMsg);
    std::string name, error;
    // One opaque green frame. The surface is finished and unmapped before its name is posted.
    if (!makePublishedSurface(96, 96, 0xFF00AA00u, name, error))
        return failWith("render-and-push: ", error, errMsg);
    int32_t result = hostPostSurfaceFrame(name.c_str(), 96, 96, 1.0, 1);
    if (result != 0)
        return failWith("post_surface_frame returned ", std::to_string(result), errMsg);
    return succeed("ok", outBytes, outLen);
}

int32_t makeMarkedSurface(uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    Surface surface;
    std::string error;
    if (!makeSurface(64, 64, surface, error))
        return failWith("publish: ", error, errMsg);
    uint32_t marker = 0xCAFEF00Du;
    std::memcpy(surface.pixels, &marker, 4);
    // Nothing is posted: the reply is the bare name. Whoever maps it finds the marker in the first
    // pixel and zeros in the others.
    return succeed(surface.name, outBytes, outLen);
}

// The scene: an opaque 128 × 128 square, red 0xAA and blue 0x01, drawn by
// Qt Quick offscreen when the module is built with Kiv's renderer, else
// filled directly.
#ifdef KIV_FIXTURE_DRAWS_WITH_QT
constexpr const char* kScene = R"(
import QtQuick
Rectangle {
    color: "#aa0001"
    Rectangle {
        anchors.centerIn: parent
        width: parent.width / 2
        height: width
        radius: width / 2
        color: "#f0f0f0"
    }
    Text {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        text: "module"
        color: "white"
        font.pixelSize: 12
    }
}
)";

bool renderSceneSurface(std::string& name, std::string& error)
{
    // Qt Quick lives on the host's main thread; the module is called on its
    // work thread.
    static std::unique_ptr<kiv::modxpc::SurfaceRenderer> renderer;
    // Null when the host process runs no Qt application, and then there is no thread to draw on.
    auto* application = QCoreApplication::instance();
    if (!application) {
        error = "no Qt application in this process";
        return false;
    }
    // Blocks until the lambda has run on the application's thread, which keeps the captured
    // references valid. Calling this from that same thread would deadlock.
    QMetaObject::invokeMethod(application, [&] {
        if (!renderer) {
            auto made = kiv::modxpc::SurfaceRenderer::create(kScene, nullptr);
            if (!made) {
                error = made.error().message;
                // Leaves only the lambda; the filled `error` carries the failure out.
                return;
            }
            // Kept for later calls, so the scene is loaded once. After a failed create the next
            // call tries again.
            renderer = std::move(*made);
        }
        renderer->updateSize(128, 128, 1.0);
        auto frame = renderer->renderNow();
        if (frame)
            name = frame->surfaceName;
        else
            error = frame.error().message;
    }, Qt::BlockingQueuedConnection);
    // Success is judged by `error` alone, so the caller must pass it in empty.
    return error.empty();
}
#else
bool renderSceneSurface(std::string& name, std::string& error)
{
    // The plain fill has the same size and background colour as the Qt scene, without its circle
    // and text.
    return makePublishedSurface(128, 128, 0xFFAA0001u, name, error);
}
#endif

int32_t renderScene(uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    std::string name, error;
    if (!renderSceneSurface(name, error))
        return failWith("render-swiftui: ", error, errMsg);
    // The frame is described in the reply instead of being pushed, so this channel works without
    // attached callbacks. Size and scale repeat what renderSceneSurface draws and must change with
    // it.
    nlohmann::json reply {
        { "surfaceName", name },
        { "widthPx", 128 },
        { "heightPx", 128 },
        { "scaleFactor", 1.0 },
        { "generation", 1 },
    };
    return succeed(reply.dump(), outBytes, outLen);
}

} // namespace

extern "C" {

KIV_MODULE_EXPORT int32_t kiv_module_main(void)
{
    // There is nothing to set up, and the host calls the other functions only after this 0.
    return 0;
}

KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks(KivModPostSurfaceFrameFn postSurfaceFrame,
    KivModPostEventFn, KivModPostLogFn)
{
    // The event and log callbacks are not kept, as this module never uses them.
    hostPostSurfaceFrame = postSurfaceFrame;
}

KIV_MODULE_EXPORT void kiv_module_input_event(const uint8_t* bytes, int32_t len)
{
    if (!bytes || len <= 0)
        return;
    // The range is passed because the bytes have no terminator. With exceptions off, bad JSON
    // gives a discarded value, and no exception crosses the C boundary from the parser.
    auto event = nlohmann::json::parse(bytes, bytes + len, nullptr, false);
    const CaseSpec* found = decodedCase(event);
    if (!found)
        return;
    // Only focusChanged has no counter. decodedCase has already checked that hasFocus is a
    // Boolean, so the lookups and the conversion cannot throw.
    if (found->counter)
        ++*found->counter;
    else
        counts.focusState = event.at(found->name).at("hasFocus").get<bool>();
}

KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t* payload, int32_t payloadLen,
    uint8_t** outBytes, int32_t* outLen, char** errMsg)
{
    // An own copy, which `upper` can change in place. A null payload or a length below 1 leaves it
    // empty.
    std::string bytes;
    if (payload && payloadLen >= 1)
        bytes.assign(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(payloadLen));
    // A null channel becomes an empty name and ends in the unknown-channel error.
    std::string_view name = channel ? channel : "";

    if (name == "echo")
        return succeed(bytes, outBytes, outLen);
    if (name == "upper") {
        for (auto& byte : bytes) {
            // Only ASCII letters change: 'a' is 97 and becomes 65, 'A'. The bytes of longer UTF-8
            // characters lie outside the range and pass through.
            if (byte >= 'a' && byte <= 'z')
                byte = static_cast<char>(byte - 32);
        }
        return succeed(bytes, outBytes, outLen);
    }
    if (name == "fail")
        return failWith("intentional failure", errMsg);
    // Ends the whole host process, so no reply follows.
    if (name == "crash")
        std::abort();
    if (name == "render-multi")
        return renderMulti(bytes, outBytes, outLen, errMsg);
    if (name == "render-and-push")
        return renderAndPush(outBytes, outLen, errMsg);
    if (name == "render-swiftui")
        return renderScene(outBytes, outLen, errMsg);
    if (name == "get-input-counts")
        return succeed(inputCountsJson(), outBytes, outLen);
    if (name == "make-surface")
        return makeMarkedSurface(outBytes, outLen, errMsg);
    std::string unknown = "unknown channel: ";
    unknown.append(name);
    return failWith(unknown.c_str(), errMsg);
}

} // extern "C"
