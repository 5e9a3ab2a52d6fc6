#pragma once

#include "KivBase/Error.h"

#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::desktop {

inline constexpr std::string_view kRecordingUnavailable = "Screen recording is not available on this system.";

// A window on the screen, in points, with its backing scale.
struct WindowArea {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    double scale { 1 };
};

// The pixels a recording takes, with an even width and height: H.264's
// 4:2:0 frames cannot be odd.
struct CaptureArea {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };

    friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};

// Each side times the scale (2 when the scale is not positive), rounded half
// away from zero, then made even by clearing the lowest bit.
CaptureArea captureArea(const WindowArea& window);

struct CaptureRequest {
    CaptureArea area;
    bool showCursor { true };
    // An existing file, overwritten.
    std::string outputPath;
};

// Why a capture did not start: the system cannot record at all, or this
// attempt failed.
struct CaptureStartError {
    enum class Kind { unavailable, failed };
    Kind kind { Kind::failed };
    std::string message;
};

// Records an area of the screen into an H.264 MPEG-4 file. One capture at a
// time; every answer arrives on the main thread.
class WindowCapturer {
public:
    using Started = std::function<void(std::expected<void, CaptureStartError>)>;
    using Stopped = std::function<void(Expected<void>)>;
    using OutputFailed = std::function<void(const Error&)>;

    virtual ~WindowCapturer() = default;
    // Whether this session has a screen the capturer can read, asked on the
    // calling thread without waiting.
    virtual bool isAvailable() const = 0;
    // `started` hears once frames are being written, or why not;
    // `outputFailed` hears of a capture that ends by itself afterwards.
    virtual void start(CaptureRequest request, Started started, OutputFailed outputFailed) = 0;
    // Finishes the file; `stopped` hears whether it was finished cleanly.
    virtual void stop(Stopped stopped) = 0;
};

// "Kiv-yyyy-MM-dd-HHmmss.mp4" of the local time.
std::string recordingFileName(const std::tm& local);

// Creates `folder` when missing and in it a new, empty file for a recording
// that started at that local time, mode 0600: the plain name, else the name
// with "-2", "-3", … before ".mp4". Never opens an existing file.
Expected<std::string> createRecordingFile(const std::string& folder, const std::tm& local);

// "m:ss" of whole seconds; minutes are not wrapped into hours.
std::string elapsedText(double seconds);

} // namespace kiv::desktop
