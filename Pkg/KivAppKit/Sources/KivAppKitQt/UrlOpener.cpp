#include "KivAppKitQt/UrlOpener.h"

#include "KivBase/FileDescriptor.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/DesktopOpenRefusal.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv::appkit {

namespace {

constexpr std::string_view kSystemSettingsScheme = "x-apple.systempreferences:";

// Without a desktop session xdg-open runs the browser in its own foreground,
// so a browser that starts stays its child. A browser that refuses (Chromium
// as root) ends at once; a short wait tells the two apart.
constexpr std::chrono::milliseconds kRefusalWindow { 2000 };
constexpr std::chrono::milliseconds kExitPoll { 20 };

std::string readBack(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Reaps a browser that outlived the wait, without ending it.
void keepRunning(process::ChildProcess child)
{
    std::thread([browser = std::move(child)]() mutable { (void)browser.wait(); }).detach();
}

} // namespace

UrlOpener::UrlOpener(Launcher launcher)
    : m_launcher(std::move(launcher))
{
}

Expected<void> UrlOpener::open(std::string_view url) const
{
    auto checked = check(url);
    if (!checked)
        return std::unexpected(checked.error());
    return m_launcher(*checked);
}

bool UrlOpener::opens(std::string_view url)
{
    return check(url).has_value();
}

Expected<std::string> UrlOpener::check(std::string_view url)
{
    if (opensSystemSettingsPage(url))
        return fail("System Settings pages cannot be opened on this system.");
    auto parsed = QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        return fail("Only https web addresses are opened; \"" + std::string(url) + "\" is not one.");
    return parsed.toString(QUrl::FullyEncoded).toStdString();
}

bool UrlOpener::opensSystemSettingsPage(std::string_view url)
{
    return url.starts_with(kSystemSettingsScheme);
}

namespace {

// The target is one argument of xdg-open's own (an app's entry, of gio
// launch): no shell reads it. What the browser or app says goes to a file of
// our own, never to Kiv's terminal, and becomes the reason when it does not
// start.
Expected<void> handToDesktop(const std::string& target, process::OpenedTarget kind)
{
    bool app = kind == process::OpenedTarget::app;
    auto named = kind == process::OpenedTarget::page ? std::string("The web page") : target;
    auto yourself = kind == process::OpenedTarget::page ? " in a browser yourself." : " yourself.";
    auto program = app ? "gio" : "xdg-open";
    base::FileDescriptor said(::memfd_create("kiv-browser", MFD_CLOEXEC));
    if (!said.valid())
        return fail(named + " could not be opened: " + std::strerror(errno) + ". Open " + target + yourself);
    auto child = process::ChildProcess::spawn({ .program = program,
        .arguments = app ? std::vector<std::string> { "launch", target } : std::vector<std::string> { target },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Descriptor,
        .error = process::OutputMode::Descriptor,
        .outputDescriptor = said.get() });
    if (!child)
        return fail(named + " could not be opened: " + program + " is missing; install " + (app ? "libglib2.0-bin" : "xdg-utils") + ", or open "
            + target + yourself);
    auto deadline = std::chrono::steady_clock::now() + kRefusalWindow;
    auto status = child->tryWait();
    while (!status && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kExitPoll);
        status = child->tryWait();
    }
    if (!status) {
        keepRunning(std::move(*child));
        return {};
    }
    if (status->success())
        return {};
    return fail(process::desktopOpenRefusal(target, kind, readBack(said.get())));
}

} // namespace

Expected<void> UrlOpener::openInBrowser(const std::string& url)
{
    return handToDesktop(url, process::OpenedTarget::page);
}

Expected<void> UrlOpener::openLocal(const std::string& path)
{
    return handToDesktop(path, process::OpenedTarget::local);
}

Expected<void> UrlOpener::launchApp(const std::string& desktopEntry)
{
    return handToDesktop(desktopEntry, process::OpenedTarget::app);
}

} // namespace kiv::appkit
