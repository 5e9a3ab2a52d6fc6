/*
 * Vets a web address, then hands its normalised form to the launcher given at construction. A
 * refused address never reaches the launcher.
 */
#include "KivSettingsCore/UrlOpener.h"

#include "KivSettingsCore/PlatformText.h"

#include <QProcess>
#include <QUrl>

namespace kiv::settings {

UrlOpener::UrlOpener(Launcher launcher)
    : m_launcher(std::move(launcher))
{
}

Expected<void> UrlOpener::open(std::string_view url) const
{
    // Tested first, so such a page gets its own message instead of the general one below.
    if (PlatformText::opensSystemSettingsPage(url))
        return fail("System Settings pages cannot be opened on this system.");
    auto parsed = QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        return fail("Only https web addresses are opened; \"" + std::string(url) + "\" is not one.");
    return m_launcher(parsed.toString(QUrl::FullyEncoded).toStdString());
}

// The address is one argument of its own: no shell reads it.
Expected<void> UrlOpener::xdgOpen(const std::string& url)
{
    // Success means only that the process started, not that a page opened.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), { QString::fromStdString(url) }))
        return fail("xdg-open could not be started; install xdg-utils to open web pages.");
    return {};
}

} // namespace kiv::settings
