#include "KivAppKitQt/UrlOpener.h"

#include "KivBase/FileDescriptor.h"
#include "KivProcess/ChildProcess.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace kiv::appkit {

namespace {

constexpr std::string_view kSystemSettingsScheme = "x-apple.systempreferences:";

// Without a desktop session xdg-open runs the browser in its own foreground,
// so a browser that starts stays its child. A browser that refuses (Chromium
// as root) ends at once; a short wait tells the two apart.
constexpr std::chrono::milliseconds kRefusalWindow { 2000 };
constexpr std::chrono::milliseconds kExitPoll { 20 };
constexpr std::size_t kReasonLimit = 240;

std::string readBack(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string lastLine(const std::string& text)
{
    auto end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return {};
    auto start = text.find_last_of('\n', end);
    auto line = text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    return line.size() > kReasonLimit ? line.substr(0, kReasonLimit) + "…" : line;
}

std::string refusal(const std::string& url, const std::string& said)
{
    if (said.find("--no-sandbox") != std::string::npos && ::geteuid() == 0)
        return "The browser refused to start because Kiv runs as root, and browsers do not run as root. Open " + url
            + " in a browser of your own user.";
    auto line = lastLine(said);
    return "No browser could open the page" + (line.empty() ? std::string() : " (" + line + ")") + ". Open " + url + " in a browser yourself.";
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

// The address is one argument of xdg-open's own: no shell reads it. What the
// browser says goes to a file of our own, never to Kiv's terminal, and becomes
// the reason when it does not start.
Expected<void> UrlOpener::openInBrowser(const std::string& url)
{
    base::FileDescriptor said(::memfd_create("kiv-browser", MFD_CLOEXEC));
    if (!said.valid())
        return fail("The web page could not be opened: " + std::string(std::strerror(errno)) + ". Open " + url + " in a browser yourself.");
    auto child = process::ChildProcess::spawn({ .program = "xdg-open",
        .arguments = { url },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Descriptor,
        .error = process::OutputMode::Descriptor,
        .outputDescriptor = said.get() });
    if (!child)
        return fail("The web page could not be opened: xdg-open is missing; install xdg-utils, or open " + url + " in a browser yourself.");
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
    return fail(refusal(url, readBack(said.get())));
}

} // namespace kiv::appkit
