/*
 * Sends a Banner as one blocking Notify call on the bus it was given and sorts the answer into
 * three results. A normal reply means posted, a missing connection or service means notPermitted,
 * and anything else is a failure with the error's text. The subtitle and body are folded into one
 * string on the way out.
 */
#include "KivAppleAppsQt/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kiv::appleapps {

namespace {

constexpr const char* applicationName = "Kiv";

// The service has one body below the summary: the subtitle is its first line.
QString bodyText(const Banner& banner)
{
    if (banner.subtitle.empty())
        return QString::fromStdString(banner.body);
    if (banner.body.empty())
        return QString::fromStdString(banner.subtitle);
    return QString::fromStdString(banner.subtitle + "\n" + banner.body);
}

// Tells an absent service, which is an expected state of a desktop, from a call that went wrong.
bool isServiceMissing(const QDBusMessage& reply)
{
    auto name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

Expected<Notifier::Outcome> FreedesktopNotifier::post(const Banner& banner)
{
    if (!m_bus.isConnected())
        return Outcome::notPermitted;
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
        QString::fromLatin1(serviceName), QStringLiteral("Notify"));
    // Expire time -1 leaves it to the service.
    call << QString::fromLatin1(applicationName) << 0u << QString() << QString::fromStdString(banner.title) << bodyText(banner) << QStringList()
         << QVariantMap() << -1;
    // Blocks the calling thread; QtDBus counts in milliseconds, so the 5 s limit is passed as
    // 5000. A timeout comes back as an error reply and ends in the failure below.
    auto reply = m_bus.call(call, QDBus::Block, static_cast<int>(std::chrono::milliseconds(answerLimit).count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome::posted;
    if (isServiceMissing(reply))
        return Outcome::notPermitted;
    // An error may carry only a name, which then stands in for the message.
    return fail(reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString());
}

} // namespace kiv::appleapps
