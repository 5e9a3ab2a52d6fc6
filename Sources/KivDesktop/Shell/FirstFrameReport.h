#pragma once

#include <chrono>
#include <functional>
#include <optional>

class QQuickWindow;

namespace kiv::desktop {

// Logs, once, how long after the process started the window showed its first
// frame (the wait a user sees at launch, and what the start-up benchmark
// reads), then runs `then` on the window's thread. A window that shows no
// frame within kFirstFrameWait (never exposed, or a platform that does not
// render) runs `then` after that wait, without the line.
inline constexpr std::chrono::milliseconds kFirstFrameWait { 5000 };
void whenFirstFrameShown(QQuickWindow& window, std::function<void()> then);
// The same without the line, for the windows opened after the first.
void afterFirstFrame(QQuickWindow& window, std::function<void()> then);

// Time since the kernel started this process (the dynamic loading before
// main included), in the kernel's clock ticks; nothing where /proc cannot
// tell.
std::optional<std::chrono::milliseconds> processAge();

} // namespace kiv::desktop
