#include "KivAppKitQt/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kiv::appkit {

namespace {

constexpr std::string_view kSystemSettingsScheme = "x-apple.systempreferences:";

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

// Qt hands the address to xdg-open as one argument of its own: no shell reads it.
Expected<void> UrlOpener::openInBrowser(const std::string& url)
{
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode)))
        return fail("The web page could not be opened; install xdg-utils to open web pages.");
    return {};
}

} // namespace kiv::appkit
