#include "KivDesktop/Shell/FirstFrameReport.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"

#include <QQuickWindow>
#include <QTimer>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>

namespace kiv::desktop {

namespace {

constexpr std::string_view kLaunchLogSubsystem = "Launch";
// The start time is the 22nd field of /proc/self/stat, the 20th after the
// command name's closing parenthesis (the name itself may hold spaces).
constexpr int kFieldsAfterNameToStartTime = 20;

std::optional<long long> startTicks()
{
    auto stat = base::readFile("/proc/self/stat");
    if (!stat)
        return std::nullopt;
    const std::string& text = *stat;
    size_t at = text.rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    for (int field = 0; field < kFieldsAfterNameToStartTime; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string::npos)
            return std::nullopt;
    }
    long long ticks = 0;
    const auto [end, error] = std::from_chars(text.data() + at + 1, text.data() + text.size(), ticks);
    if (error != std::errc())
        return std::nullopt;
    return ticks;
}

} // namespace

std::optional<std::chrono::milliseconds> processAge()
{
    const auto ticks = startTicks();
    const long perSecond = sysconf(_SC_CLK_TCK);
    timespec now {};
    if (!ticks || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    const auto sinceBoot = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    const auto startedAt = std::chrono::milliseconds(*ticks * 1000 / perSecond);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot) - startedAt;
}

namespace {

enum class ReportLine { log, none };

void runAfterFirstFrame(QQuickWindow& window, std::function<void()> then, ReportLine line)
{
    // Touched on the window's thread only: whichever of the frame and the
    // wait comes first runs `then`.
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    auto runOnce = [pending] {
        if (auto step = std::exchange(*pending, nullptr))
            step();
    };
    QTimer::singleShot(kFirstFrameWait, &window, runOnce);
    // Stamped on the render thread as the frame is swapped, before the main
    // thread, perhaps busy with start-up work, could look.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto reported = std::make_shared<std::atomic<bool>>(false);
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [connection, reported, window = &window, runOnce, line] {
            if (reported->exchange(true))
                return;
            QObject::disconnect(*connection);
            if (line == ReportLine::log) {
                const auto age = processAge();
                base::KIVLog::info(age ? fmt::format("First frame shown {} ms after the process started", age->count())
                                       : std::string("First frame shown (the process's start time is unknown)"),
                    kLaunchLogSubsystem);
            }
            QMetaObject::invokeMethod(window, runOnce, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

} // namespace

void whenFirstFrameShown(QQuickWindow& window, std::function<void()> then)
{
    runAfterFirstFrame(window, std::move(then), ReportLine::log);
}

void afterFirstFrame(QQuickWindow& window, std::function<void()> then)
{
    runAfterFirstFrame(window, std::move(then), ReportLine::none);
}

} // namespace kiv::desktop
